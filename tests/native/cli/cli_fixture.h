// The fixture of brannox-cli's in-process tests: a scratch folder for the
// files, another for the kept saves, and a console that records what the
// command says and answers its questions from a list.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "save/save_history.h"
#include "dumper/dumper.h"
#include "tests/native/scratch_folder.h"
#include "tests/native/usb_fixture.h"

// Vendor requests of a command on a fresh connection.
// The storage test reads its byte twice before it changes it.
enum { kStart = 1, kTestRead = 2, kTestConfirm = 3, kTestRestore = 6, kTestRestoreRead = 7, kFirstImage = 8 };

// 8192 bytes unlike the simulated cartridge's own.
inline std::vector<uint8_t> FileImage(size_t n = SAVE_SIZE) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = (uint8_t)(i * 13 + 5);
  return bytes;
}

class Cli : public UsbTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.dir().empty());
    // The kept saves go to a folder of the test's own.
    ASSERT_FALSE(data_.dir().empty());
    setenv("XDG_DATA_HOME", data_.dir().c_str(), 1);
    console_.out = [this](const std::string &text) { out_ += text; };
    console_.err = [this](const std::string &text) { err_ += text; };
    console_.readLine = [this](std::string *line) {
      if (answers_.empty()) return false;
      *line = answers_.front();
      answers_.erase(answers_.begin());
      return true;
    };
  }
  std::string Path(const std::string &name) const { return folder_.Path(name); }
  void WriteBytes(const std::string &name, const std::vector<uint8_t> &bytes) const { folder_.Put(name, bytes); }
  std::vector<uint8_t> ReadBytes(const std::string &name) const { return folder_.Get(name); }
  std::vector<std::string> Entries() const { return folder_.Entries(); }
  int Run(std::vector<std::string> args) {
    out_.clear();
    err_.clear();
    return RunCli(args, console_);
  }
  std::vector<sim::Request> Sent() { return device(0).VendorLog(); }

  void TearDown() override { system(("rm -rf " + data_.dir() + "/brannox").c_str()); }
  std::string HistoryFolder() const { return data_.dir() + "/brannox/history"; }
  // The kept saves' names, and their bytes by name.
  std::vector<std::string> Kept() const {
    std::vector<std::string> names;
    for (const HistoryEntry &e : ListHistory(HistoryFolder())) names.push_back(e.path.substr(HistoryFolder().size() + 1));
    return names;
  }
  std::vector<uint8_t> KeptBytes(const std::string &name) const {
    std::ifstream file(HistoryFolder() + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
  }

  ScratchFolder folder_, data_;
  std::string out_, err_;
  std::vector<std::string> answers_;
  Console console_;
};
