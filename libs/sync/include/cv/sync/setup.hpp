// The account's keyring object: the first set-up, reading it back, unlocking.
// Each talks to the store and is called without the database lock.
#pragma once

#include <optional>
#include <string_view>

#include "cv/sync/error.hpp"
#include "cv/sync/key.hpp"
#include "cv/sync/keyring.hpp"
#include "cv/sync/object_store.hpp"

namespace cv::sync {

struct AccountKeys {
  Key data_key;
  Key recovery_key;
};

// Draws the data key and the recovery key and stores the keyring under
// "{root}keyring.json", create-only: AlreadySetUp when one is there (it stays
// as it was). A short passphrase is Invalid and writes nothing.
Result<AccountKeys> setup_sync(ObjectStore& store, std::string_view root, std::string_view passphrase,
                               const KdfParams& params);

// None when the account has no keyring; Storage "corrupt keyring.json: {}"
// when its text is not a keyring.
Result<std::optional<Keyring>> read_keyring(ObjectStore& store, std::string_view root);

// The data key, from the recovery key text or the passphrase: NotSetUp,
// WrongSecret, or the keyring's and derivation's own failures.
Result<Key> unlock_sync(ObjectStore& store, std::string_view root, std::string_view secret);

}  // namespace cv::sync
