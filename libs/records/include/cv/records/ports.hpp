// Records of the ports tab: the listening ports and their owners.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/json/codec.hpp"

namespace cv::records {

// The container that publishes a port, on platforms that look into containers.
struct PortContainer {
  std::string id;
  std::string name;
  std::string image;
  std::uint16_t private_port = 0;
};

// One listening port with its owner; the owner fields are none when the
// owning process cannot be found.
struct PortEntry {
  std::uint16_t port = 0;
  std::vector<std::string> addrs;
  std::optional<std::uint32_t> pid;
  std::optional<std::string> process;
  std::optional<std::string> cmdline;
  std::optional<std::string> user;
  std::optional<PortContainer> container;  // no containers here: always none
  // When the owner started (clock ticks since boot): a stop names the owner
  // by pid and this, so a later process given the same pid is never stopped.
  std::optional<std::uint64_t> started;
};

}  // namespace cv::records

CV_JSON_RECORD(cv::records::PortContainer, field("id", &records::PortContainer::id),
               field("name", &records::PortContainer::name), field("image", &records::PortContainer::image),
               field("privatePort", &records::PortContainer::private_port));
CV_JSON_RECORD(cv::records::PortEntry, field("port", &records::PortEntry::port),
               field("addrs", &records::PortEntry::addrs), field("pid", &records::PortEntry::pid),
               field("process", &records::PortEntry::process), field("cmdline", &records::PortEntry::cmdline),
               field("user", &records::PortEntry::user), field("container", &records::PortEntry::container),
               field("started", &records::PortEntry::started));
