// Discovery and the memory requests through the real libusb0.dll binding of
// the Windows build, against the simulated libusb0.dll in the system folder.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "dumper/dumper.h"
#include "save/save.h"
#include "sim_api.h"

namespace {

class UsbBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = Sim();
    ASSERT_NE(sim_, nullptr) << "the system folder's libusb0.dll is not the simulator";
    sim_->reset();
    g_dumper = nullptr;
  }
  // Which device a handle talks to: the one whose log gets this read.
  int DeviceBehind(usb_dev_handle *handle, int devices) {
    unsigned char byte;
    usb_control_msg(handle, REQ_TYPE_VENDOR_IN, REQ_READ_MEMORY, 0x4321, 0, (char *)&byte, 1, 1000);
    for (int i = 0; i < devices; ++i)
      for (const sim_request &r : sim_->VendorLog(i))
        if (r.value == 0x4321) return i;
    return -1;
  }
  const SimApi *sim_ = nullptr;
};

TEST_F(UsbBinding, SkipsAWrongProductAndOpensTheDumper) {
  sim_device_config other = sim_->Dumper();
  other.product = "kazzo-2";
  sim_->addDevice(&other);
  sim_device_config dumper = sim_->Dumper();
  sim_->addDevice(&dumper);

  usb_dev_handle *handle = nullptr;
  ASSERT_EQ(FindDumper(&handle, DUMPER_VENDOR_ID, DUMPER_PRODUCT_ID, DUMPER_MANUFACTURER_PATTERN,
                       DUMPER_PRODUCT_PATTERN),
            DUMPER_OK);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(DeviceBehind(handle, 2), 1);
  // The first was opened, read and closed; the second stays open.
  EXPECT_EQ(sim_->opens(0), 1);
  EXPECT_EQ(sim_->closes(0), 1);
  EXPECT_GT(sim_->Log(0).size(), 0u);
  EXPECT_EQ(sim_->opens(1), 1);
  EXPECT_EQ(sim_->closes(1), 0);
}

TEST_F(UsbBinding, DeviceThatCannotBeOpenedIsAnAccessError) {
  sim_device_config locked = sim_->Dumper();
  locked.open_fails = 1;
  sim_->addDevice(&locked);
  usb_dev_handle *handle = nullptr;
  EXPECT_EQ(FindDumper(&handle, DUMPER_VENDOR_ID, DUMPER_PRODUCT_ID, DUMPER_MANUFACTURER_PATTERN,
                       DUMPER_PRODUCT_PATTERN),
            DUMPER_ACCESS_ERROR);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(sim_->Log(0).size(), 0u);
}

// The DLL's usb_get_string_simple cannot read the language list; the direct
// request gets the names, a wide character as '?'.
TEST_F(UsbBinding, FallbackRequestReadsTheNames) {
  sim_device_config picky = sim_->Dumper();
  picky.string_fault = SIM_STRINGS_FAIL_LANGUAGE_LIST;
  picky.product = "kazzo\xe4\xb8\xad";  // UTF-8 of U+4E2D
  sim_->addDevice(&picky);
  usb_dev_handle *handle = nullptr;
  ASSERT_EQ(FindDumper(&handle, DUMPER_VENDOR_ID, DUMPER_PRODUCT_ID, DUMPER_MANUFACTURER_PATTERN,
                       "kazzo?"),
            DUMPER_OK);
  char text[DESCRIPTOR_TEXT_SIZE];
  EXPECT_EQ(ReadStringAscii(handle, 2, text), 6);
  EXPECT_STREQ(text, "kazzo?");
  int direct = 0;
  for (const sim_request &r : sim_->Log(0)) {
    if (r.request == 6 && r.length == 256) {
      ++direct;
      EXPECT_EQ(r.request_type, 0x80);
      EXPECT_EQ(r.index, 0x0409);
    }
  }
  EXPECT_EQ(direct, 3);  // manufacturer, product, and the product once more
}

TEST_F(UsbBinding, LibraryStringsAreUsedWhenTheyCanBeRead) {
  sim_device_config dumper = sim_->Dumper();
  dumper.product = "ka\xe4\xb8\xadzo";
  sim_->addDevice(&dumper);
  usb_dev_handle *handle = nullptr;
  ASSERT_EQ(FindDumper(&handle, 0, 0, nullptr, nullptr), DUMPER_OK);
  sim_->clearLog(0);
  char text[DESCRIPTOR_TEXT_SIZE];
  EXPECT_EQ(ReadStringAscii(handle, 2, text), 5);
  EXPECT_STREQ(text, "ka?zo");
  std::vector<sim_request> log = sim_->Log(0);
  ASSERT_EQ(log.size(), 2u);  // language list, then the string; no direct request
  EXPECT_EQ(log[0].value, 0x0300);
  EXPECT_EQ(log[1].value, 0x0302);
  EXPECT_EQ(log[1].index, 0x0409);
  EXPECT_EQ(log[1].length, 255);
}

TEST_F(UsbBinding, UnpluggedDumperIsNotFound) {
  sim_device_config dumper = sim_->Dumper();
  sim_->addDevice(&dumper);
  sim_->unplug(0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ConnectDumper(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could not find USB device \"kazzo\" with vid=0x16c0 pid=0x5de\n");
  EXPECT_EQ(sim_->opens(0), 0);
}

// Connect, one read and one write, as a command does them.
TEST_F(UsbBinding, ReadsAndWritesTheSaveMemory) {
  sim_device_config dumper = sim_->Dumper();
  sim_->addDevice(&dumper);
  std::vector<unsigned char> save(8192);
  for (size_t i = 0; i < save.size(); ++i) save[i] = (unsigned char)(i * 13 + 5);
  sim_->setSave(0, save.data(), (int)save.size());

  ASSERT_TRUE(EnsureConnected());
  unsigned char buffer[256];
  EXPECT_EQ(ReadCartridgeMemory(0x6100, buffer, 256), 256);
  EXPECT_EQ(0, memcmp(buffer, &save[0x100], 256));

  std::vector<unsigned char> data(300), copy;
  for (size_t i = 0; i < data.size(); ++i) data[i] = (unsigned char)(255 - i);
  copy = data;
  EXPECT_EQ(WriteCartridgeMemory((int)data.size(), data.data()), 300);
  EXPECT_EQ(data, copy);
  std::vector<unsigned char> now = sim_->Save(0);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), now.begin()));
  EXPECT_TRUE(std::equal(save.begin() + 300, save.end(), now.begin() + 300));

  std::vector<sim_request> sent = sim_->VendorLog(0);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].request_type, 0x40);
  EXPECT_EQ(sent[0].request, REQ_START);
  EXPECT_EQ(sent[1].request_type, 0xC0);
  EXPECT_EQ(sent[1].value, 0x6100);
  EXPECT_EQ(sent[1].length, 256);
  EXPECT_EQ(sent[2].request_type, 0x40);
  EXPECT_EQ(sent[2].request, REQ_WRITE_MEMORY);
  EXPECT_EQ(sent[2].value, 0x6000);
  EXPECT_EQ(sent[2].length, 256);
  EXPECT_EQ(sent[3].value, 0x6100);
  ASSERT_EQ(sent[3].data_size, 44);
  for (int i = 0; i < 44; ++i) EXPECT_EQ(sent[3].data[i], data[256 + i] ^ WRITE_MASK) << i;
}

TEST_F(UsbBinding, RefusedChunkEndsTheWrite) {
  sim_device_config dumper = sim_->Dumper();
  dumper.fault = SIM_FAULT_TIMEOUT;
  dumper.fault_at = 3;
  sim_->addDevice(&dumper);
  ASSERT_EQ(FindDumper(&g_dumper, 0, 0, nullptr, nullptr), DUMPER_OK);
  std::vector<unsigned char> data(8192, 0x11);
  EXPECT_EQ(WriteCartridgeMemory(8192, data.data()), 512);
  std::vector<sim_request> sent = sim_->VendorLog(0);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].result, -110);
}

}  // namespace
