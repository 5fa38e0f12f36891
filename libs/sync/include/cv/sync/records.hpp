// The JSON records sync exchanges with the service and keeps inside its
// sealed objects. They read only from objects: keys are matched exactly,
// unknown members are skipped, a repeated, missing or mistyped known member
// fails the whole document. Written compactly, members in declaration order,
// every member every time (cv::json::to_json); read with cv::json::from_json.
// The keyring, the one record kept as an indented file, is in keyring.hpp.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cv/json/codec.hpp"
#include "cv/notes/note_op.hpp"

namespace cv::sync {

// The service's answer to account creation, and the credentials of every
// later call: an id of 16 lower-case letters and digits and a token of 32
// hexadecimal digits.
struct Account {
  std::string account;
  std::string token;
  friend bool operator==(const Account&, const Account&) = default;
};

// The service's answer to reading the account: an opaque revision that
// changes whenever an object changes.
struct AccountInfo {
  std::string rev;
};

// One listed object: its full key and when the service stored it.
struct Listed {
  std::string key;
  std::int64_t uploaded = 0;
  friend bool operator==(const Listed&, const Listed&) = default;
};

struct Listing {
  std::vector<Listed> objects;
};

// The body of an answer with a failure status.
struct ErrorBody {
  std::string error;
};

// For each device id, the key of its last log object applied (or, in a
// snapshot, included); in byte order of the ids.
using CursorMap = std::map<std::string, std::string>;

// One log entry of a device.
struct Batch {
  std::string device;
  // Counted from 1 in the writing device's log.
  std::uint64_t seq = 0;
  std::vector<notes::NoteOp> ops;
  friend bool operator==(const Batch&, const Batch&) = default;
};

// The whole notes state of the writing device, deleted notes included.
struct Snapshot {
  std::string created_by;
  CursorMap cursors;
  std::vector<notes::NoteOp> ops;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// One device's last upload; written, never read back.
struct DeviceRecord {
  std::string device_id;
  std::string name;
  std::uint64_t last_seq = 0;
  std::int64_t updated_at = 0;
};

}  // namespace cv::sync

CV_JSON_OBJECT_RECORD(cv::sync::Account, field("account", &cv::sync::Account::account),
                      field("token", &cv::sync::Account::token));
CV_JSON_OBJECT_RECORD(cv::sync::AccountInfo, field("rev", &cv::sync::AccountInfo::rev));
CV_JSON_OBJECT_RECORD(cv::sync::Listed, field("key", &cv::sync::Listed::key),
                      field("uploaded", &cv::sync::Listed::uploaded));
CV_JSON_OBJECT_RECORD(cv::sync::Listing, field("objects", &cv::sync::Listing::objects));
CV_JSON_OBJECT_RECORD(cv::sync::ErrorBody, field("error", &cv::sync::ErrorBody::error));
// The title may be left out (an empty title), never null; the optional members
// read absent and null alike as none.
CV_JSON_OBJECT_RECORD(cv::notes::NoteOp, field("id", &cv::notes::NoteOp::id), field("hlc", &cv::notes::NoteOp::hlc),
                      field("baseHlc", &cv::notes::NoteOp::base_hlc), defaulted("title", &cv::notes::NoteOp::title),
                      field("body", &cv::notes::NoteOp::body), field("pinned", &cv::notes::NoteOp::pinned),
                      field("createdAt", &cv::notes::NoteOp::created_at),
                      field("updatedAt", &cv::notes::NoteOp::updated_at),
                      field("deletedAt", &cv::notes::NoteOp::deleted_at),
                      field("conflictOf", &cv::notes::NoteOp::conflict_of));
CV_JSON_OBJECT_RECORD(cv::sync::Batch, field("device", &cv::sync::Batch::device), field("seq", &cv::sync::Batch::seq),
                      field("ops", &cv::sync::Batch::ops));
CV_JSON_OBJECT_RECORD(cv::sync::Snapshot, field("createdBy", &cv::sync::Snapshot::created_by),
                      field("cursors", &cv::sync::Snapshot::cursors), field("ops", &cv::sync::Snapshot::ops));
CV_JSON_OBJECT_RECORD(cv::sync::DeviceRecord, field("deviceId", &cv::sync::DeviceRecord::device_id),
                      field("name", &cv::sync::DeviceRecord::name), field("lastSeq", &cv::sync::DeviceRecord::last_seq),
                      field("updatedAt", &cv::sync::DeviceRecord::updated_at));
