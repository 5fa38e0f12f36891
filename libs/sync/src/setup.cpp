/*
 * Creates, reads and opens the keyring object through which a sync root's data is reached. Setup
 * makes two random keys and stores a keyring built from them and the passphrase; unlocking fetches
 * that object again and asks it for the key that a secret opens.
 */
#include "cv/sync/setup.hpp"

#include "cv/json/codec.hpp"
#include "cv/sync/keys.hpp"
#include "cv/utf8.hpp"

namespace cv::sync {

Result<AccountKeys> setup_sync(ObjectStore& store, std::string_view root, std::string_view passphrase,
                               const KdfParams& params) {
  AccountKeys keys{Key::random(), Key::random()};
  auto keyring = Keyring::create(keys.data_key, passphrase, keys.recovery_key, params);
  if (!keyring) return cv::unexpected(std::move(keyring).error());
  const auto text = json::to_json_exact(*keyring, json::Writer::Layout::Indented);
  if (!text) return fail(SyncError::Json{json::Error("invalid unicode code point in the value to write")});
  // This one conditional write decides who sets up: true means a keyring was there already, so the
  // fresh keys are dropped and the stored keyring stays in force.
  auto existed = store.put_if_absent(keyring_key(root), as_bytes(*text));
  if (!existed) return cv::unexpected(std::move(existed).error());
  if (*existed) return fail(SyncError::AlreadySetUp{});
  return keys;
}

Result<std::optional<Keyring>> read_keyring(ObjectStore& store, std::string_view root) {
  auto bytes = store.get(keyring_key(root), max_object_bytes);
  if (!bytes) return cv::unexpected(std::move(bytes).error());
  // A missing object is a success with an empty optional, told apart from a failed read;
  // unlock_sync turns it into NotSetUp.
  if (!*bytes) return std::optional<Keyring>();
  auto keyring = json::from_json<Keyring>(as_text(**bytes));
  if (!keyring) return fail(SyncError::Storage{"corrupt keyring.json: " + keyring.error().text()});
  return std::optional<Keyring>(std::move(*keyring));
}

Result<Key> unlock_sync(ObjectStore& store, std::string_view root, std::string_view secret) {
  auto keyring = read_keyring(store, root);
  if (!keyring) return cv::unexpected(std::move(keyring).error());
  if (!*keyring) return fail(SyncError::NotSetUp{});
  return (*keyring)->unlock(secret);
}

}  // namespace cv::sync
