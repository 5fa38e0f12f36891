/*
 * Tests check_executable on altered copies of the test binary's own image, and replace_executable
 * on a small file in a temporary folder. File operations go through FileOps, so a test can wrap
 * the real ones and make a chosen call fail while the others act on the disk. The assertions then
 * look at the folder itself: which image stands under the program's name, what the .old file holds
 * and whether the temporary file is gone.
 */
#include "cv/updater/install.hpp"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "cv/testing/temp_dir.hpp"
#include "read_file.hpp"

namespace cv::updater {
namespace {

void write_file(const std::filesystem::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string own_image() { return read_file("/proc/self/exe"); }

TEST(CheckExecutable, OnlyAnElfOfThisMachine) {
  const std::string ours = own_image();
  // The unaltered image has to pass first, or the refusals below could have another cause than the
  // patched byte.
  ASSERT_TRUE(check_executable(ours));
  // Overwrites one byte of a copy. The fields e_machine and e_type are two bytes wide, but this
  // machine stores the low byte first and the new values fit in it: EM_AARCH64 is 183 and ET_REL
  // is 1.
  const auto patched = [&](std::size_t at, unsigned char value) {
    std::string s = ours;
    s[at] = static_cast<char>(value);
    return s;
  };
  struct Case {
    std::string name;
    std::string package;
  };
  // The script and the zip are longer than the 64 bytes of an Elf64_Ehdr, so their length alone
  // gives no reason to refuse them. The 20-byte case ends inside the header, just before
  // e_version.
  const Case cases[] = {
      {"a shell script", "#!/bin/sh\necho installed\n" + std::string(64, ' ')},
      {"a zip archive", "PK\x03\x04" + std::string(100, '\0')},
      {"empty", ""},
      {"a header cut short", ours.substr(0, 20)},
      {"another class", patched(EI_CLASS, ELFCLASS32)},
      {"another byte order", patched(EI_DATA, ELFDATA2MSB)},
      {"another machine", patched(offsetof(Elf64_Ehdr, e_machine), EM_AARCH64)},
      {"an object file", patched(offsetof(Elf64_Ehdr, e_type), ET_REL)},
  };
  for (const auto& c : cases) {
    auto checked = check_executable(c.package);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().text, "invalid updater binary format") << c.name;
  }
}

// The system's operations, of which the named one fails once.
class FailingOnce final : public FileOps {
 public:
  FailingOnce(std::string step, int occurrence = 1) : step_(std::move(step)), occurrence_(occurrence) {}
  std::error_code write_new(const std::filesystem::path& p, std::string_view b, unsigned m) override {
    return fails("write_new") ? eio() : real_->write_new(p, b, m);
  }
  std::error_code sync_file(const std::filesystem::path& p) override {
    return fails("sync_file") ? eio() : real_->sync_file(p);
  }
  std::error_code link(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return fails("link") ? eio() : real_->link(a, b);
  }
  std::error_code rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return fails("rename") ? eio() : real_->rename(a, b);
  }
  std::error_code remove(const std::filesystem::path& p) override { return fails("remove") ? eio() : real_->remove(p); }
  std::error_code sync_folder(const std::filesystem::path& p) override {
    return fails("sync_folder") ? eio() : real_->sync_folder(p);
  }

 private:
  static std::error_code eio() { return std::make_error_code(std::errc::io_error); }
  // The counter moves only when the name matches, because && stops early. With "remove" and
  // occurrence 2, the first remove makes seen_ 1 and passes, the second makes it 2 and fails, and
  // a third passes again, so cleaning up after the failure can work. A name that no method uses,
  // such as "none", lets every call through.
  bool fails(std::string_view step) { return step == step_ && ++seen_ == occurrence_; }
  std::shared_ptr<FileOps> real_ = system_file_ops();
  std::string step_;
  int occurrence_;
  int seen_ = 0;
};

class ReplaceExecutable : public ::testing::Test {
 protected:
  ReplaceExecutable() { write_file(exe, "old image"); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    // directory_iterator gives no particular order, so the names are sorted to be comparable with
    // a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Has to stand above exe, which is initialized from its path. Both are ready before the
  // constructor's body writes the old image.
  cv::testing::TempDir dir;
  std::filesystem::path exe = dir.path() / "corvantis";
};

TEST_F(ReplaceExecutable, PutsTheNewProgramInPlaceAndKeepsTheOld) {
  // Both names are already taken when the install starts. A hard link cannot be made over an
  // existing name, so the earlier .old file has to go before the current program is linked there.
  write_file(dir.path() / ".corvantis.update", "left by an install cut short");
  write_file(dir.path() / "corvantis.old", "an earlier version");
  FailingOnce files("none");
  ASSERT_TRUE(replace_executable(files, exe, "new image"));
  EXPECT_EQ(read_file(exe), "new image");
  EXPECT_EQ(read_file(dir.path() / "corvantis.old"), "old image");
  // The old file was written through an ofstream, which sets no execute bits, so 0755 must come
  // from the install and not from the file it replaces.
  EXPECT_EQ(std::filesystem::status(exe).permissions(), std::filesystem::perms(0755));
  EXPECT_EQ(names(), (std::vector<std::string>{"corvantis", "corvantis.old"}));
}

TEST_F(ReplaceExecutable, EachStepThatFailsLeavesTheOldProgramInPlace) {
  struct Case {
    std::string step;
    int occurrence;
    std::string text;
  };
  const std::string d = dir.path().string();
  // An install calls remove twice, first for the temporary file and then for the .old one, so that
  // step needs an occurrence to tell them apart. The cases share one folder, and each starts from
  // what the failed install before it left.
  const Case cases[] = {
      {"remove", 1, "failed to remove " + d + "/.corvantis.update: Input/output error"},
      {"write_new", 1, "failed to write " + d + "/.corvantis.update: Input/output error"},
      {"sync_file", 1, "failed to sync " + d + "/.corvantis.update: Input/output error"},
      {"remove", 2, "failed to remove " + d + "/corvantis.old: Input/output error"},
      {"link", 1, "failed to keep the previous app as " + d + "/corvantis.old: Input/output error"},
      {"rename", 1, "failed to replace " + d + "/corvantis: Input/output error"},
      {"sync_folder", 1, "failed to sync " + d + ": Input/output error"},
  };
  for (const auto& c : cases) {
    FailingOnce files(c.step, c.occurrence);
    auto replaced = replace_executable(files, exe, "new image");
    ASSERT_FALSE(replaced) << c.step;
    EXPECT_EQ(replaced.error().kind, ErrorKind::install) << c.step;
    EXPECT_EQ(replaced.error().text, c.text) << c.step;
    // This holds for sync_folder too, although the new image is already in place by then: the old
    // one is renamed back.
    EXPECT_EQ(read_file(exe), "old image") << c.step;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".corvantis.update")) << c.step;
  }
}

TEST_F(ReplaceExecutable, WhenTheOldProgramCannotGoBackTheTextSaysWhereItIs) {
  // The failing folder sync comes after the program was replaced, which forces the attempt to
  // restore it.
  FailingOnce files("sync_folder");
  // The rename over the program works, the one putting the old one back does not.
  class RenameOnceThenFail final : public FileOps {
   public:
    explicit RenameOnceThenFail(FileOps& inner) : inner_(inner) {}
    std::error_code write_new(const std::filesystem::path& p, std::string_view b, unsigned m) override {
      return real_->write_new(p, b, m);
    }
    std::error_code sync_file(const std::filesystem::path& p) override { return real_->sync_file(p); }
    std::error_code link(const std::filesystem::path& a, const std::filesystem::path& b) override {
      return real_->link(a, b);
    }
    std::error_code rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
      // The first rename sees 0 and goes through. Later ones fail, and the one that restores the
      // old program is among them.
      if (renames_++ == 0) return real_->rename(a, b);
      return std::make_error_code(std::errc::read_only_file_system);
    }
    std::error_code remove(const std::filesystem::path& p) override { return real_->remove(p); }
    std::error_code sync_folder(const std::filesystem::path& p) override { return inner_.sync_folder(p); }

   private:
    FileOps& inner_;
    std::shared_ptr<FileOps> real_ = system_file_ops();
    int renames_ = 0;
  } ops(files);
  auto replaced = replace_executable(ops, exe, "new image");
  ASSERT_FALSE(replaced);
  // The kind is restore and not install, so a caller can tell that the old program is no longer
  // under its own name.
  EXPECT_EQ(replaced.error().kind, ErrorKind::restore);
  EXPECT_EQ(replaced.error().text,
            "failed to install the update and to restore the previous app, which was left at " + dir.path().string());
  EXPECT_EQ(read_file(dir.path() / "corvantis.old"), "old image");
}

}  // namespace
}  // namespace cv::updater
