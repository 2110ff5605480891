// Discovery through the real libusb 0.1: which device FindDumper settles on,
// what it reads from each candidate and which handles it leaves open.
#include <string.h>
#include <usb.h>

#include <string>

#include "dumper/dumper.h"
#include "usb_fixture.h"

namespace {

// Both ConnectDumper failure tests compare the whole captured stderr with this text, so the ids
// (the product id without its leading zero), the newline and the absence of any other output are
// all part of what is checked.
const std::string kNotFoundLine = "Could not find USB device \"kazzo\" with vid=0x16c0 pid=0x5de\n";

// Base of every suite here: the tests run a search, then judge it by the returned status, by
// handle_, and by the request logs and open-handle counts that the simulated bus keeps for each
// device.
class Discovery : public UsbTest {
 protected:
  // Clearing handle_ first means a null after a failed search shows that FindDumper stored
  // nothing, not that it reset an old value. It also drops the previous handle without closing it,
  // so a test that needs that handle must save or close it before searching again.
  DumperStatus Find(const char *manufacturer = DUMPER_MANUFACTURER_PATTERN,
                    const char *product = DUMPER_PRODUCT_PATTERN) {
    handle_ = nullptr;
    return FindDumper(&handle_, DUMPER_VENDOR_ID, DUMPER_PRODUCT_ID, manufacturer, product);
  }

  // Which device a handle talks to: the one whose log gets a memory read.
  int DeviceBehind(usb_dev_handle *handle) {
    // The address 0x1234 is a marker that ends up as wValue in the log of the device that received
    // the read. Devices are scanned from index 0 and old markers stay in the logs, so a second
    // call in one test could still report an earlier, lower-numbered device. The result is -1 when
    // no log holds the marker.
    unsigned char byte;
    usb_control_msg(handle, REQ_TYPE_VENDOR_IN, REQ_READ_MEMORY, 0x1234, 0, (char *)&byte, 1, 1000);
    for (size_t i = 0; i < bus().size(); ++i) {
      for (const sim::Request &r : device(i).VendorLog())
        if (r.value == 0x1234) return (int)i;
    }
    return -1;
  }

  // String descriptors the device was asked for, as wValue.
  std::vector<int> StringReads(size_t i) {
    std::vector<int> values;
    // Request type 0x80 with request 6 is the standard GET_DESCRIPTOR. The high byte of wValue is
    // the descriptor type, 3 for strings, and the low byte the index: 0x0302 asks for string 2,
    // and 0x0300 for the language list. Vendor requests such as the one from DeviceBehind are
    // filtered out, so calling it first does not disturb the result.
    for (const sim::Request &r : device(i).log())
      if (r.requestType == 0x80 && r.request == 6 && (r.value >> 8) == 3) values.push_back(r.value);
    return values;
  }

  usb_dev_handle *handle_ = nullptr;
};

TEST_F(Discovery, NoBusFindsNothing) {
  // A fatal assertion inside a helper only returns from that helper; the wrapper is what ends the
  // test when the setup fails.
  ASSERT_NO_FATAL_FAILURE(PlugNoBus());
  EXPECT_EQ(Find(), DUMPER_NOT_FOUND);
  EXPECT_EQ(handle_, nullptr);
}

TEST_F(Discovery, BusWithoutDevicesFindsNothing) {
  ASSERT_NO_FATAL_FAILURE(Plug({}));
  EXPECT_EQ(Find(), DUMPER_NOT_FOUND);
  EXPECT_EQ(handle_, nullptr);
}

TEST_F(Discovery, HealthyDumperIsFoundAndLeftOpen) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  ASSERT_EQ(Find(), DUMPER_OK);
  ASSERT_NE(handle_, nullptr);
  EXPECT_EQ(bus().OpenHandles(0), 1);
  EXPECT_EQ(DeviceBehind(handle_), 0);
  // Both names read: language list, manufacturer, language list, product.
  EXPECT_EQ(StringReads(0), (std::vector<int>{0x0300, 0x0301, 0x0300, 0x0302}));
}

TEST_F(Discovery, DeviceWithOtherIdsIsNotOpened) {
  sim::DeviceConfig other;
  // Each of the two devices differs from the default configuration in one id only, so the test
  // shows that a single wrong id is enough to reject a device before any request is sent to it.
  other.productId = 0x05DC;
  sim::DeviceConfig otherVendor;
  otherVendor.vendorId = 0x1209;
  ASSERT_NO_FATAL_FAILURE(Plug({other, otherVendor}));
  EXPECT_EQ(Find(), DUMPER_NOT_FOUND);
  EXPECT_EQ(handle_, nullptr);
  EXPECT_TRUE(device(0).log().empty());
  EXPECT_TRUE(device(1).log().empty());
}

TEST_F(Discovery, ZeroIdsAcceptAnyDevice) {
  sim::DeviceConfig other;
  other.vendorId = 0x1209;
  other.productId = 0x0001;
  ASSERT_NO_FATAL_FAILURE(Plug({other}));
  // Zero works as a wildcard for either id, and null patterns accept the device whatever its names
  // are. The string-reading tests below rely on both to get a handle.
  EXPECT_EQ(FindDumper(&handle_, 0, 0, nullptr, nullptr), DUMPER_OK);
  EXPECT_NE(handle_, nullptr);
}

TEST_F(Discovery, DeviceThatCannotBeOpenedIsAnAccessError) {
  sim::DeviceConfig locked;
  locked.openFails = true;
  ASSERT_NO_FATAL_FAILURE(Plug({locked}));
  // A candidate with the right ids that cannot be opened gives a different status from having no
  // candidate at all.
  EXPECT_EQ(Find(), DUMPER_ACCESS_ERROR);
  EXPECT_EQ(handle_, nullptr);
  EXPECT_TRUE(device(0).log().empty());
  EXPECT_EQ(bus().OpenHandles(0), 0);
}

// The status reflects the last candidate examined: the open failure of device 0 is replaced by the
// name mismatch of device 1. WrongProductThenLockedDeviceIsAnAccessError checks the opposite
// order.
TEST_F(Discovery, WrongProductAfterLockedDeviceIsNotFound) {
  sim::DeviceConfig locked, other;
  locked.openFails = true;
  other.product = u"kazzo2";
  ASSERT_NO_FATAL_FAILURE(Plug({locked, other}));
  EXPECT_EQ(Find(), DUMPER_NOT_FOUND);
  EXPECT_EQ(handle_, nullptr);
  EXPECT_EQ(bus().OpenHandles(0), 0);
  EXPECT_EQ(bus().OpenHandles(1), 0);
}

TEST_F(Discovery, LockedDeviceIsPassedOver) {
  sim::DeviceConfig locked;
  locked.openFails = true;
  ASSERT_NO_FATAL_FAILURE(Plug({locked, Dumper()}));
  ASSERT_EQ(Find(), DUMPER_OK);
  // Index 1 shows that a failed open does not end the search.
  EXPECT_EQ(DeviceBehind(handle_), 1);
}

TEST_F(Discovery, WrongProductIsReadClosedAndSkipped) {
  sim::DeviceConfig other;
  other.product = u"kazzo-not";
  ASSERT_NO_FATAL_FAILURE(Plug({other, Dumper()}));
  ASSERT_EQ(Find(), DUMPER_OK);
  EXPECT_EQ(DeviceBehind(handle_), 1);
  EXPECT_EQ(StringReads(0), (std::vector<int>{0x0300, 0x0301, 0x0300, 0x0302}));
  EXPECT_EQ(bus().OpenHandles(0), 0);
  EXPECT_EQ(bus().OpenHandles(1), 1);
}

// The manufacturer is checked first and a mismatch ends the work on that device, which is why
// 0x0302 is missing from the expected reads.
TEST_F(Discovery, WrongManufacturerIsSkippedWithoutReadingTheProduct) {
  sim::DeviceConfig other;
  other.manufacturer = u"nodot";
  ASSERT_NO_FATAL_FAILURE(Plug({other}));
  EXPECT_EQ(Find(), DUMPER_NOT_FOUND);
  EXPECT_EQ(handle_, nullptr);
  EXPECT_EQ(StringReads(0), (std::vector<int>{0x0300, 0x0301}));
  EXPECT_EQ(bus().OpenHandles(0), 0);
}

TEST_F(Discovery, FirstMatchWinsAndTheRestAreNotTouched) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper(), Dumper()}));
  ASSERT_EQ(Find(), DUMPER_OK);
  EXPECT_EQ(DeviceBehind(handle_), 0);
  EXPECT_TRUE(device(1).log().empty());
  EXPECT_EQ(bus().OpenHandles(1), 0);
}

// Here the open succeeds and only the string requests fail. That still counts as an access error,
// not as a name mismatch, and the handle has to be closed again.
TEST_F(Discovery, UnreadableStringsAreAnAccessError) {
  sim::DeviceConfig mute;
  mute.stringFault = sim::StringFault::ALL;
  ASSERT_NO_FATAL_FAILURE(Plug({mute}));
  EXPECT_EQ(Find(), DUMPER_ACCESS_ERROR);
  EXPECT_EQ(handle_, nullptr);
  EXPECT_EQ(bus().OpenHandles(0), 0);
}

TEST_F(Discovery, UnreadableStringsThenWrongProductIsNotFound) {
  sim::DeviceConfig mute, other;
  mute.stringFault = sim::StringFault::ALL;
  other.product = u"kazoo";
  ASSERT_NO_FATAL_FAILURE(Plug({mute, other}));
  EXPECT_EQ(Find(), DUMPER_NOT_FOUND);
}

TEST_F(Discovery, WrongProductThenLockedDeviceIsAnAccessError) {
  sim::DeviceConfig other, locked;
  other.product = u"kazoo";
  locked.openFails = true;
  ASSERT_NO_FATAL_FAILURE(Plug({other, locked}));
  EXPECT_EQ(Find(), DUMPER_ACCESS_ERROR);
}

TEST_F(Discovery, UnpluggedDeviceIsNoLongerListed) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  // The device leaves the bus before the search, yet its log stays reachable by index, so the test
  // can check that nothing was sent to it.
  bus().Unplug(0);
  EXPECT_EQ(Find(), DUMPER_NOT_FOUND);
  EXPECT_EQ(handle_, nullptr);
  EXPECT_TRUE(device(0).log().empty());
}

TEST_F(Discovery, DumperThatGoesAwayIsMissingFromTheNextSearch) {
  ASSERT_NO_FATAL_FAILURE(Plug({WithFault(sim::TransferFault::UNPLUG, 1)}));
  ASSERT_EQ(Find(), DUMPER_OK);
  unsigned char byte;
  // The string requests made by Find pass; the fault strikes at this first vendor read. The
  // request after it fails in the same way because the device stays gone.
  EXPECT_EQ(usb_control_msg(handle_, REQ_TYPE_VENDOR_IN, REQ_READ_MEMORY, 0x6000, 0, (char *)&byte, 1, 1000),
            sim::ERR_NODEV);
  EXPECT_EQ(usb_control_msg(handle_, REQ_TYPE_VENDOR_OUT, REQ_START, 0, 0, nullptr, 0, 1000), sim::ERR_NODEV);
  // Find overwrites handle_, so the old handle is kept here and closed at the end. The second
  // search therefore runs while a handle to the vanished device is still open.
  usb_dev_handle *first = handle_;
  EXPECT_EQ(Find(), DUMPER_NOT_FOUND);
  EXPECT_TRUE(bus().ListedDevices().empty());
  usb_close(first);
}

// Index 0 means "no such string": the empty text, and nothing is asked for it.
TEST_F(Discovery, MissingManufacturerStringIsEmpty) {
  sim::DeviceConfig anonymous;
  anonymous.manufacturerIndex = 0;
  ASSERT_NO_FATAL_FAILURE(Plug({anonymous}));
  EXPECT_EQ(Find(), DUMPER_NOT_FOUND);
  // An empty pattern matches only the empty name, and "*" matches it too because a star may stand
  // for no characters. "?*" needs at least one character and so rejects it.
  EXPECT_EQ(Find("", DUMPER_PRODUCT_PATTERN), DUMPER_OK);
  usb_close(handle_);
  EXPECT_EQ(Find("*", DUMPER_PRODUCT_PATTERN), DUMPER_OK);
  usb_close(handle_);
  EXPECT_EQ(Find("?*", DUMPER_PRODUCT_PATTERN), DUMPER_NOT_FOUND);
  // Holds over all four searches above: index 0 is never turned into a request for string 1.
  for (int value : StringReads(0)) EXPECT_NE(value, 0x0301);
}

TEST_F(Discovery, MissingProductStringIsEmpty) {
  sim::DeviceConfig anonymous;
  anonymous.productIndex = 0;
  ASSERT_NO_FATAL_FAILURE(Plug({anonymous}));
  // The manufacturer passes, then the empty product text fails the default pattern. The second
  // search differs only in its product pattern, which accepts that text.
  EXPECT_EQ(Find(), DUMPER_NOT_FOUND);
  EXPECT_EQ(handle_, nullptr);
  EXPECT_EQ(Find(DUMPER_MANUFACTURER_PATTERN, ""), DUMPER_OK);
  EXPECT_NE(handle_, nullptr);
  // Two searches, each reading the manufacturer only.
  EXPECT_EQ(StringReads(0), (std::vector<int>{0x0300, 0x0301, 0x0300, 0x0301}));
}

// usb_get_string_simple cannot read the language list; the direct request
// for US English still gets the names.
TEST_F(Discovery, FallbackRequestReadsTheNames) {
  sim::DeviceConfig picky;
  picky.stringFault = sim::StringFault::LANGUAGE_LIST;
  ASSERT_NO_FATAL_FAILURE(Plug({picky}));
  ASSERT_EQ(Find(), DUMPER_OK);
  std::vector<sim::Request> direct;
  // Language 0x0409 together with a length of 256 singles out the direct requests, since the
  // library's own string reads ask for 255 bytes.
  for (const sim::Request &r : device(0).log())
    if (r.request == 6 && r.index == 0x0409 && r.length == 256) direct.push_back(r);
  // The size is asserted, not merely expected, because the lines below index both entries.
  ASSERT_EQ(direct.size(), 2u);
  EXPECT_EQ(direct[0].requestType, 0x80);
  EXPECT_EQ(direct[0].value, 0x0301);
  EXPECT_EQ(direct[1].value, 0x0302);
}

// Which manufacturer strings a pattern lets through. "*.*" is the built-in
// default: any domain-shaped name, as the firmware reports one.
struct IdentityCase {
  const char *pattern;
  const char16_t *manufacturer;  // null: the device has no manufacturer string
  DumperStatus expected;
};

// GoogleTest prints the parameter with this operator when a case fails. The null manufacturer
// needs its own branch because there is no string to convert.
std::ostream &operator<<(std::ostream &os, const IdentityCase &c) {
  os << "pattern \"" << c.pattern << "\" manufacturer ";
  if (c.manufacturer == nullptr) return os << "none -> " << c.expected;
  return os << "\"" << sim::Utf8FromUtf16(c.manufacturer) << "\" -> " << c.expected;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base next
// to the one inherited through Discovery.
class DumperIdentity : public Discovery, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(DumperIdentity, ManufacturerPattern) {
  const IdentityCase &c = GetParam();
  sim::DeviceConfig dumper;
  // Null and u"" are different cases: null sets the string index to 0, so the device has no such
  // string, while u"" keeps the index and serves an empty one.
  if (c.manufacturer != nullptr)
    dumper.manufacturer = c.manufacturer;
  else
    dumper.manufacturerIndex = 0;
  ASSERT_NO_FATAL_FAILURE(Plug({dumper}));
  EXPECT_EQ(Find(c.pattern, DUMPER_PRODUCT_PATTERN), c.expected);
  // A match leaves exactly one handle open, the one handed to the caller; a rejected device must
  // have none.
  EXPECT_EQ(bus().OpenHandles(0), c.expected == DUMPER_OK ? 1 : 0);
}

// With "*.*" on "a.example" the first star takes "a", the dot matches itself and the second star
// takes "example". "kazzo" and the empty name have no dot to match.
INSTANTIATE_TEST_SUITE_P(Default, DumperIdentity, ::testing::Values(
    IdentityCase{"*.*", u"dumper.example", DUMPER_OK},
    IdentityCase{"*.*", u"a.example", DUMPER_OK},
    IdentityCase{"*.*", u"maker.example.org", DUMPER_OK},
    IdentityCase{"*.*", u"", DUMPER_NOT_FOUND},
    IdentityCase{"*.*", u"kazzo", DUMPER_NOT_FOUND},
    IdentityCase{"*.*", u"nodot", DUMPER_NOT_FOUND},
    IdentityCase{"*.*", nullptr, DUMPER_NOT_FOUND}));

// A pattern without wildcards must cover the whole name: "a.example.org" begins with the pattern
// and is still refused.
INSTANTIATE_TEST_SUITE_P(Pinned, DumperIdentity, ::testing::Values(
    IdentityCase{"a.example", u"a.example", DUMPER_OK},
    IdentityCase{"a.example", u"b.example", DUMPER_NOT_FOUND},
    IdentityCase{"a.example", u"a.example.org", DUMPER_NOT_FOUND},
    IdentityCase{"a.example", nullptr, DUMPER_NOT_FOUND}));

// Whatever the build pins, the simulated firmware reports a name it accepts.
TEST_F(Discovery, BuiltInPatternAcceptsTheSimulatedFirmware) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  EXPECT_EQ(Find(DUMPER_MANUFACTURER_PATTERN, DUMPER_PRODUCT_PATTERN), DUMPER_OK);
  // Tests the matcher directly with a literal "*.*", so this check does not depend on the pattern
  // the build uses.
  EXPECT_EQ(MatchNamePattern("dumper.example", "*.*"), 1);
}

// Tests ReadStringAscii on a handle opened without any id or name check, so unusual product
// strings cannot keep the device from being opened. The chosen string fault decides whether the
// library call or the direct request supplies the text.
class ReadString : public Discovery {
 protected:
  // Opens the only device, which carries `product` as string 2.
  void Open(const std::u16string &product, sim::StringFault fault) {
    sim::DeviceConfig c;
    c.product = product;
    c.stringFault = fault;
    ASSERT_NO_FATAL_FAILURE(Plug({c}));
    ASSERT_EQ(FindDumper(&handle_, 0, 0, nullptr, nullptr), DUMPER_OK);
  }
  char text_[DESCRIPTOR_TEXT_SIZE];
};

TEST_F(ReadString, WideCharacterBecomesQuestionMarkInTheFallback) {
  // U+4E2D does not fit in one byte and becomes '?', while U+00E9 has a zero high byte and is kept
  // as the single byte 0xE9. Five UTF-16 units therefore give five characters.
  ASSERT_NO_FATAL_FAILURE(Open(u"ka\u4e2d\u00e9o", sim::StringFault::LANGUAGE_LIST));
  EXPECT_EQ(ReadStringAscii(handle_, 2, text_), 5);
  EXPECT_STREQ(text_, "ka?\xe9o");
}

TEST_F(ReadString, LibraryTextIsUsedWhenTheSimpleCallWorks) {
  ASSERT_NO_FATAL_FAILURE(Open(u"ka\u4e2d\u00e9o", sim::StringFault::NONE));
  // Drops the requests made while opening, so the counts below cover only the ReadStringAscii
  // call.
  device(0).log().clear();
  EXPECT_EQ(ReadStringAscii(handle_, 2, text_), 5);
  EXPECT_STREQ(text_, "ka?\xe9o");
  // The library's two requests (wLength 255), and no direct one after them.
  ASSERT_EQ(device(0).log().size(), 2u);
  EXPECT_EQ(device(0).log()[1].value, 0x0302);
  EXPECT_EQ(device(0).log()[1].length, 255);
}

TEST_F(ReadString, FailureOfBothReadsIsReturned) {
  ASSERT_NO_FATAL_FAILURE(Open(u"kazzo", sim::StringFault::NONE));
  // The fault is switched on after the device is open, so it is the read under test that meets it.
  device(0).config().stringFault = sim::StringFault::ALL;
  EXPECT_EQ(ReadStringAscii(handle_, 2, text_), sim::ERR_PIPE);
}

TEST_F(ReadString, FallbackTextOfEveryLength) {
  ASSERT_NO_FATAL_FAILURE(Open(u"", sim::StringFault::LANGUAGE_LIST));
  EXPECT_EQ(ReadStringAscii(handle_, 2, text_), 0);
  EXPECT_STREQ(text_, "");
  // 126 characters is the most a string descriptor can carry: 2 header bytes plus 126 * 2 make
  // 254, while 127 would need 256 and overflow the one-byte length field. The configuration is
  // changed on the open device and applies to the next read.
  device(0).config().product = std::u16string(126, u'x');
  EXPECT_EQ(ReadStringAscii(handle_, 2, text_), 126);
  EXPECT_EQ(std::string(text_), std::string(126, 'x'));
}

// The descriptor holds the reply bytes exactly as the device sends them, header included, so its
// length byte may disagree with the real size. The expected number is the character count returned
// for the text.
struct RawCase {
  std::vector<uint8_t> descriptor;
  int expected;
  const char *text;
};

std::ostream &operator<<(std::ostream &os, const RawCase &c) {
  // Without the cast each uint8_t would be streamed as a character instead of a number.
  for (uint8_t b : c.descriptor) os << (int)b << ' ';
  return os << "-> " << c.expected;
}

class RawDescriptor : public ReadString, public ::testing::WithParamInterface<RawCase> {};

// What the direct request makes of odd replies: the length field and the
// byte count bound the text, whichever is smaller; other descriptor types
// and replies too short for a type give the empty text.
TEST_P(RawDescriptor, GivesTheText) {
  sim::DeviceConfig c;
  c.stringFault = sim::StringFault::LANGUAGE_LIST;
  c.productDescriptor = GetParam().descriptor;
  ASSERT_NO_FATAL_FAILURE(Plug({c}));
  ASSERT_EQ(FindDumper(&handle_, 0, 0, nullptr, nullptr), DUMPER_OK);
  // Filling the buffer with 'Z' makes a missing terminator visible: the cases that expect the
  // empty text pass only if ReadStringAscii writes one itself.
  memset(text_, 'Z', sizeof text_);
  EXPECT_EQ(ReadStringAscii(handle_, 2, text_), GetParam().expected);
  EXPECT_STREQ(text_, GetParam().text);
}

// The text length is (min(length byte, bytes received) - 2) / 2. A length of 200 with 6 bytes
// received gives (6 - 2) / 2 = 2, and a length of 7 with 8 bytes gives 5 / 2 = 2, dropping the
// half character. In the pair 'a', 1 the high byte is not zero, so it reads as '?'.
INSTANTIATE_TEST_SUITE_P(Replies, RawDescriptor, ::testing::Values(
    RawCase{{12, 3, 'k', 0, 'a', 0, 'z', 0, 'z', 0, 'o', 0}, 5, "kazzo"},
    RawCase{{6, 3, 'k', 0, 'a', 0, 'z', 0, 'z', 0, 'o', 0}, 2, "ka"},
    RawCase{{200, 3, 'k', 0, 'a', 0}, 2, "ka"},
    RawCase{{7, 3, 'k', 0, 'a', 0, 'z', 0}, 2, "ka"},
    RawCase{{6, 3, 'a', 1, 'b', 0}, 2, "?b"},
    RawCase{{12, 2, 'k', 0, 'a', 0, 'z', 0, 'z', 0, 'o', 0}, 0, ""},
    RawCase{{2, 3}, 0, ""},
    RawCase{{0, 3, 'k', 0}, 0, ""},
    RawCase{{1}, 0, ""}));

TEST_F(Discovery, ConnectDumperReturnsTheHandleQuietly) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  testing::internal::CaptureStderr();
  usb_dev_handle *handle = ConnectDumper();
  // The capture is ended before the fatal assertion below, so an early return cannot leave stderr
  // redirected for later tests.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(DeviceBehind(handle), 0);
}

// Every failure folds into null and the one line on stderr.
TEST_F(Discovery, ConnectDumperReportsAMissingDumper) {
  ASSERT_NO_FATAL_FAILURE(Plug({}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(ConnectDumper(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kNotFoundLine);
}

// FindDumper reports DUMPER_ACCESS_ERROR for this setup, but the caller of ConnectDumper sees the
// same null and the same message as for an absent device.
TEST_F(Discovery, ConnectDumperReportsALockedDumper) {
  sim::DeviceConfig locked;
  locked.openFails = true;
  ASSERT_NO_FATAL_FAILURE(Plug({locked}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(ConnectDumper(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kNotFoundLine);
}

}  // namespace
