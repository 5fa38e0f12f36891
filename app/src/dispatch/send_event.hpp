// Sending an event of the catalogue (events.hpp) with a payload of its type.
#pragma once

#include <string>
#include <string_view>

#include "cv/json/codec.hpp"
#include "cv/shell/shell.hpp"
#include "dispatch/catalogue.hpp"

namespace cv::app {

// A payload written once, for a sender that hands the value on before the event goes.
template <class Payload>
struct EncodedEvent {
  Event<Payload> event;
  std::string payload;
};

template <class Payload>
EncodedEvent<Payload> encode(Event<Payload> event, const Payload& payload) {
  return {event, json::to_json(payload)};
}

inline shell::Result<> send(shell::Shell& shell, Event<void> event) { return shell.emit(event.name, "null"); }

template <class Payload>
shell::Result<> send(shell::Shell& shell, Event<Payload> event, const Payload& payload) {
  return shell.emit(event.name, json::to_json(payload));
}

template <class Payload>
shell::Result<> send(shell::Shell& shell, const EncodedEvent<Payload>& encoded) {
  return shell.emit(encoded.event.name, encoded.payload);
}

template <class Payload>
shell::Result<> send_to(shell::Shell& shell, std::string_view label, Event<Payload> event, const Payload& payload) {
  return shell.emit_to(label, event.name, json::to_json(payload));
}

}  // namespace cv::app
