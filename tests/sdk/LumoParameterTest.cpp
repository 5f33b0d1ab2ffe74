// The parameter sections against the controller model, byte by byte: which
// blocks each getter reads and each setter writes, of which module, between
// which load and save; what fails, and what a failure leaves in storage.
#include "ControllerFixture.h"

#include <Lumo/Lumo.h>

#include <cstring>
#include <functional>
#include <map>

namespace {

using Area = ControllerModel::Area;

// Target bytes of the two modules. Every request carries its target as its second byte, and SetUp
// adds kSlave next to the main controller.
constexpr uint8_t kMain = 0x80;
constexpr uint8_t kSlave = 0x05;
// Blocks 0 to 31 cover every section used here; the highest is the product SN at block 31.
constexpr unsigned kBlocks = 32; // blocks the model's storage is filled with

// Request kinds, sent as the first byte of every request.
constexpr uint8_t G = ControllerModel::kGet;
constexpr uint8_t S = ControllerModel::kSet;
constexpr uint8_t X = ControllerModel::kExecute;

// The block number goes little-endian into the last two of four bytes, after two zero bytes. For
// example, block 22 gives {0, 0, 22, 0} and block 300 gives {0, 0, 44, 1}.
Bytes Address(unsigned block) {
  return {0, 0, static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8)};
}
// A set request with code 0xB8 and four zero bytes. Each getter and each single-section setter
// starts with it.
Bytes Load(uint8_t target) {
  return {S, target, 0xB8, 0, 0, 0, 0};
}
// A set request with code 0xB9. The failure tests check that no request with 0xB9 as its third
// byte was sent.
Bytes Save(uint8_t target) {
  return {S, target, 0xB9, 0, 0, 0, 0};
}
// An execute request with code 0xBA. The whole-set setters open with it instead of Load.
Bytes EraseSwap(uint8_t target) {
  return {X, target, 0xBA, 0, 0};
}
// A get request with code 0xBB followed by the four-byte block address, seven bytes in all.
Bytes ReadBlock(uint8_t target, unsigned block) {
  Bytes bytes = {G, target, 0xBB};
  const Bytes address = Address(block);
  bytes.insert(bytes.end(), address.begin(), address.end());
  return bytes;
}
// Reuses the read layout, switches the kind byte to S and appends the block's content.
Bytes WriteBlock(uint8_t target, unsigned block, const Bytes &content) {
  Bytes bytes = ReadBlock(target, block);
  bytes[0] = S;
  bytes.insert(bytes.end(), content.begin(), content.end());
  return bytes;
}

// A record whose bytes show up wherever they land.
Bytes Record(size_t length, uint8_t first = 0xC0) {
  // Byte i is first + 5*i, taken mod 256. With 0xC0 the bytes run 0xC0, 0xC5, 0xCA, … and wrap at
  // byte 13 to 0x01. Neighbouring bytes always differ, so a shifted or cut copy shows.
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<uint8_t>(first + 5 * i);
  return bytes;
}

// The blocks of a section holding `payload`: 1, the record, zeros.
std::vector<Bytes> SectionBlocks(unsigned count, const Bytes &payload) {
  // The record must fit in count*32 - 1 bytes. Camera, 82 bytes in 3 blocks: block 0 holds the 1
  // and record bytes 0 to 30, block 1 holds bytes 31 to 62, and block 2 holds bytes 63 to 81
  // followed by 13 zeros.
  Bytes all(count * 32, 0);
  all[0] = 1;
  std::copy(payload.begin(), payload.end(), all.begin() + 1);
  std::vector<Bytes> blocks;
  for (unsigned i = 0; i < count; ++i)
    blocks.emplace_back(all.begin() + 32 * i, all.begin() + 32 * (i + 1));
  return blocks;
}

// The record as the pattern-filled storage holds it.
Bytes PatternPayload(uint8_t target, unsigned first, unsigned count,
                     size_t length) {
  // Joins the pattern blocks and drops byte 0, where a section keeps its marker, so the result is
  // what a getter should copy out.
  Bytes all;
  for (unsigned i = 0; i < count; ++i) {
    const Bytes block = ControllerModel::PatternBlock(target, first + i);
    all.insert(all.end(), block.begin(), block.end());
  }
  return Bytes(all.begin() + 1, all.begin() + 1 + length);
}

// Copies the bytes into a T. The size check makes each table length also check sizeof T.
template <typename T> T As(const Bytes &bytes) {
  T value;
  EXPECT_EQ(sizeof value, bytes.size());
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// A section: its module, its first block, its block count and its record length in bytes.
struct Section {
  uint8_t target;
  unsigned first, count;
  size_t length;
};

class LumoParameterTest : public ControllerFixture {
protected:
  // Both modules start from pattern storage, so every block's content is known through
  // PatternBlock.
  void SetUp() override {
    ControllerFixture::SetUp();
    m_controller.AddSlave(kSlave);
    m_controller.FillWithPatterns(kMain, Area::Storage);
    m_controller.FillWithPatterns(kSlave, Area::Storage);
  }

  // Every stored block of both modules, to compare before and after.
  std::map<std::pair<uint8_t, unsigned>, Bytes> Storage() const {
    // Keyed by (target, block). Comparing two maps compares all 64 blocks at once.
    std::map<std::pair<uint8_t, unsigned>, Bytes> blocks;
    for (uint8_t target : {kMain, kSlave})
      for (unsigned b = 0; b < kBlocks; ++b)
        blocks[{target, b}] = m_controller.Block(
            target, Area::Storage, ControllerModel::BlockAddress(b));
    return blocks;
  }

  // A getter's requests: one load, then each block in ascending order, and no save.
  std::vector<Bytes> ExpectedRead(const Section &s) const {
    std::vector<Bytes> sent = {Load(s.target)};
    for (unsigned i = 0; i < s.count; ++i)
      sent.push_back(ReadBlock(s.target, s.first + i));
    return sent;
  }
  // A setter's requests: load, the section's blocks from SectionBlocks in ascending order, then
  // one save.
  std::vector<Bytes> ExpectedWrite(const Section &s,
                                   const Bytes &payload) const {
    std::vector<Bytes> sent = {Load(s.target)};
    const std::vector<Bytes> blocks = SectionBlocks(s.count, payload);
    for (unsigned i = 0; i < s.count; ++i)
      sent.push_back(WriteBlock(s.target, s.first + i, blocks[i]));
    sent.push_back(Save(s.target));
    return sent;
  }
};

// Getters ---------------------------------------------------------------------

struct Getter {
  const char *name;
  // Takes the handle and the output buffer. The tests expect 0 on success and -1 on failure.
  std::function<int(void *, void *)> call;
  Section section;
};

// Getters that take a target are wrapped to bind kMain or kSlave; the others fit the signature and
// are used directly. Both board SN entries use block 0 of different modules, and both product key
// getters read block 30.
const Getter kGetters[] = {
    {"LumoParameterGetBoardSN (main)",
     [](void *h, void *b) { return LumoParameterGetBoardSN(h, kMain, b); },
     {kMain, 0, 1, 25}},
    {"LumoParameterGetBoardSN (slave)",
     [](void *h, void *b) { return LumoParameterGetBoardSN(h, kSlave, b); },
     {kSlave, 0, 1, 25}},
    {"LumoParameterGetCameraParameter",
     [](void *h, void *b) {
       return LumoParameterGetCameraParameter(h, kSlave, b);
     },
     {kSlave, 1, 3, 82}},
    {"LumoParameterGetScreenParameter",
     LumoParameterGetScreenParameter,
     {kMain, 1, 5, 150}},
    {"LumoParameterGetCalibrationParameter",
     LumoParameterGetCalibrationParameter,
     {kMain, 6, 6, 186}},
    {"LumoParameterGetDeviceConfig",
     LumoParameterGetDeviceConfig,
     {kMain, 12, 4, 34}},
    {"LumoParameterGetVirtualKeyParameter",
     LumoParameterGetVirtualKeyParameter,
     {kMain, 16, 6, 169}},
    {"LumoParameterGetCalibrationParameterTemp",
     LumoParameterGetCalibrationParameterTemp,
     {kMain, 22, 6, 186}},
    {"LumoParameterGetProductType",
     LumoParameterGetProductType,
     {kMain, 29, 1, 1}},
    {"LumoParameterGetProductKey",
     LumoParameterGetProductKey,
     {kMain, 30, 1, 25}},
    {"LumoParameterGetProductSN",
     LumoParameterGetProductSN,
     {kMain, 31, 1, 25}},
    {"LumoGetProductKey", LumoGetProductKey, {kMain, 30, 1, 25}},
};

TEST_F(LumoParameterTest, GettersLoadThenReadTheSectionsBlocks) {
  // For the camera this expects Load(kSlave) followed by reads of slave blocks 1, 2 and 3, with
  // record bytes 0 to 81 in the buffer and the 8 bytes after it still 0xEE.
  for (const Getter &g : kGetters) {
    SCOPED_TRACE(g.name);
    const Section &s = g.section;
    ForgetSent();
    Bytes buffer(s.length + 8, 0xEE); // room to see an overrun
    ASSERT_EQ(0, g.call(m_handle, buffer.data()));
    EXPECT_EQ(ExpectedRead(s), Sent());
    EXPECT_EQ(PatternPayload(s.target, s.first, s.count, s.length),
              Bytes(buffer.begin(), buffer.begin() + s.length));
    EXPECT_EQ(Bytes(8, 0xEE), Bytes(buffer.begin() + s.length, buffer.end()));
  }
}

// A section whose first byte is not 1 holds nothing: the getter fails and
// leaves the buffer alone.
TEST_F(LumoParameterTest, EmptySectionFails) {
  for (const Getter &g : kGetters) {
    SCOPED_TRACE(g.name);
    const Section &s = g.section;
    // Clears only the marker byte. The block stays cleared for later iterations, so the second
    // product key getter also meets an empty block 30.
    Bytes first = ControllerModel::PatternBlock(s.target, s.first);
    first[0] = 0;
    m_controller.SetBlock(s.target, Area::Storage,
                          ControllerModel::BlockAddress(s.first), first);
    Bytes buffer(s.length, 0xEE);
    EXPECT_EQ(-1, g.call(m_handle, buffer.data()));
    EXPECT_EQ(Bytes(s.length, 0xEE), buffer);
  }
}

TEST_F(LumoParameterTest, NullBufferFailsWithoutIo) {
  for (const Getter &g : kGetters) {
    SCOPED_TRACE(g.name);
    // FeatureCalls() must still be zero after all of these, so a null pointer has to be caught
    // before any request goes out.
    EXPECT_EQ(-1, g.call(m_handle, nullptr));
  }
  EXPECT_EQ(-1, LumoParameterCcbGet(m_handle, nullptr));
  EXPECT_EQ(-1, LumoParameterFcbGet(m_handle, kSlave, nullptr));
  EXPECT_EQ(-1, LumoParameterSetScreenParameter(m_handle, nullptr));
  EXPECT_EQ(0u, FeatureCalls());
}

// A load the controller refuses ends a getter before any block is read.
TEST_F(LumoParameterTest, RefusedLoadReadsNothing) {
  // From here on every load is refused.
  m_controller.Reject(0xB8);
  for (const Getter &g : kGetters) {
    SCOPED_TRACE(g.name);
    ForgetSent();
    Bytes buffer(g.section.length, 0xEE);
    EXPECT_EQ(-1, g.call(m_handle, buffer.data()));
    // Only loads may have gone out. An empty list passes as well.
    for (const Bytes &sent : Sent())
      EXPECT_EQ(0xB8, sent[2]);
    EXPECT_EQ(Bytes(g.section.length, 0xEE), buffer);
  }
}

// Setters ---------------------------------------------------------------------

struct Setter {
  const char *name;
  std::function<int(void *, const Bytes &)> call;
  Section section;
};

// Each lambda turns the record bytes into the setter's argument through As. The screen setter
// takes a pointer to a local copy, and the product type takes the single byte r.at(0).
const Setter kSetters[] = {
    {"LumoParameterSetBoardSN (main)",
     [](void *h, const Bytes &r) {
       return LumoParameterSetBoardSN(h, kMain, As<_ParameterSN>(r));
     },
     {kMain, 0, 1, 25}},
    {"LumoParameterSetBoardSN (slave)",
     [](void *h, const Bytes &r) {
       return LumoParameterSetBoardSN(h, kSlave, As<_ParameterSN>(r));
     },
     {kSlave, 0, 1, 25}},
    {"LumoParameterSetCameraParameter",
     [](void *h, const Bytes &r) {
       return LumoParameterSetCameraParameter(h, kSlave,
                                              As<_CameraParameter>(r));
     },
     {kSlave, 1, 3, 82}},
    {"LumoParameterSetScreenParameter",
     [](void *h, const Bytes &r) {
       const auto record = As<_ScreenParameter>(r);
       return LumoParameterSetScreenParameter(h, &record);
     },
     {kMain, 1, 5, 150}},
    {"LumoParameterSetCalibrationParameter",
     [](void *h, const Bytes &r) {
       return LumoParameterSetCalibrationParameter(h,
                                                   As<_CalibrationRecord>(r));
     },
     {kMain, 6, 6, 186}},
    {"LumoParameterSetDeviceConfig",
     [](void *h, const Bytes &r) {
       return LumoParameterSetDeviceConfig(h, As<_DeviceConfig>(r));
     },
     {kMain, 12, 4, 34}},
    {"LumoParameterSetVirtualKeyParameter",
     [](void *h, const Bytes &r) {
       return LumoParameterSetVirtualKeyParameter(h,
                                                  As<_VirtualKeyParameter>(r));
     },
     {kMain, 16, 6, 169}},
    {"LumoParameterSetCalibrationParameterTemp",
     [](void *h, const Bytes &r) {
       return LumoParameterSetCalibrationParameterTemp(
           h, As<_CalibrationRecord>(r));
     },
     {kMain, 22, 6, 186}},
    {"LumoParameterSetProductType",
     [](void *h, const Bytes &r) {
       return LumoParameterSetProductType(h, r.at(0));
     },
     {kMain, 29, 1, 1}},
    {"LumoParameterSetProductKey",
     [](void *h, const Bytes &r) {
       return LumoParameterSetProductKey(h, As<_ParameterSN>(r));
     },
     {kMain, 30, 1, 25}},
    {"LumoParameterSetProductSN",
     [](void *h, const Bytes &r) {
       return LumoParameterSetProductSN(h, As<_ParameterSN>(r));
     },
     {kMain, 31, 1, 25}},
    {"LumoSetProductKey",
     [](void *h, const Bytes &r) {
       return LumoSetProductKey(h, As<_ParameterSN>(r));
     },
     {kMain, 30, 1, 25}},
};

// Load, the section's blocks in ascending order (1, record, zeros), save;
// every other stored block of both modules stays as it was.
TEST_F(LumoParameterTest, SettersLoadWriteAndSave) {
  for (const Setter &set : kSetters) {
    SCOPED_TRACE(set.name);
    const Section &s = set.section;
    // Storage is snapshotted per iteration because earlier setters have already rewritten their
    // sections; block 30 is written twice.
    const Bytes payload = Record(s.length);
    auto expected = Storage();
    // Only the section's own blocks may change, each to the marker, record and zero layout.
    const std::vector<Bytes> blocks = SectionBlocks(s.count, payload);
    for (unsigned i = 0; i < s.count; ++i)
      expected[{s.target, s.first + i}] = blocks[i];
    ForgetSent();
    ASSERT_EQ(0, set.call(m_handle, payload));
    EXPECT_EQ(ExpectedWrite(s, payload), Sent());
    EXPECT_EQ(expected, Storage());
  }
}

// A setter that fails before its save leaves storage as it was: a refused
// load sends no block, a refused k-th block write sends no save.
TEST_F(LumoParameterTest, FailedSetterLeavesStorageUnchanged) {
  for (const Setter &set : kSetters) {
    const Section &s = set.section;
    // k = 0 refuses the load, and k = 1 to count refuses the k-th block write. For the camera (3
    // blocks), k = 2 expects the load and two writes, the second of them refused, and no save.
    for (unsigned k = 0; k <= s.count; ++k) { // 0: the load
      SCOPED_TRACE(testing::Message() << set.name << ", refused step " << k);
      // Cleared each run so an earlier refusal cannot stop a later step.
      m_controller.ClearRejects();
      if (k == 0)
        m_controller.Reject(0xB8);
      else
        m_controller.RejectNth(k, 0xBB, S);
      const auto before = Storage();
      ForgetSent();
      EXPECT_EQ(-1, set.call(m_handle, Record(s.length)));
      const std::vector<Bytes> sent = Sent();
      ASSERT_FALSE(sent.empty());
      unsigned writes = 0;
      for (const Bytes &request : sent) {
        EXPECT_NE(0xB9, request[2]) << "saved";
        // The refused write was sent too, so exactly k writes are counted. Storage must still
        // match, so writes accepted before the refusal leave no mark without a save.
        writes += request[2] == 0xBB;
      }
      EXPECT_EQ(k, writes);
      EXPECT_EQ(before, Storage());
    }
  }
}

// Writing the camera parameter or a slave's whole set to the main controller
// would overwrite its screen parameter (and erase its whole swap area).
TEST_F(LumoParameterTest, SlaveSectionsRefuseTheMainController) {
  // Both 0x80 and 0x180 must be refused for both calls, with no request sent.
  const _CameraParameter camera = As<_CameraParameter>(Record(82));
  _FcbParameter set{};
  for (int target : {0x80, 0x180}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(-1, LumoParameterSetCameraParameter(m_handle, target, camera));
    EXPECT_EQ(-1, LumoParameterFcbSet(m_handle, target, set));
  }
  EXPECT_EQ(0u, FeatureCalls());
}

// Whole sets ------------------------------------------------------------------

struct Member {
  // A section inside a whole-set record: first block, block count, length, and byte offset in the
  // record.
  unsigned first, count;
  size_t length, offset;
};

// The main controller's sections in the order the whole set goes through
// them, with their places in _CcbParameter.
const Member kCcbMembers[] = {
    {0, 1, 25, 0},     {1, 5, 150, 25},   {6, 6, 186, 175},
    {12, 4, 34, 361},  {16, 6, 169, 395}, {29, 1, 1, 750},
    {22, 6, 186, 564}, {30, 1, 25, 751},  {31, 1, 25, 776},
};
// Board SN at bytes 0 to 24, then the camera parameter at bytes 25 to 106 over slave blocks 1 to
// 3.
const Member kFcbMembers[] = {{0, 1, 25, 0}, {1, 3, 82, 25}};

TEST_F(LumoParameterTest, CcbSetErasesWritesEverySectionAndSavesOnce) {
  // The main table's offsets run without gaps: 0, 25, 175, 361, 395, then the product type at 750
  // before the calibration temp at 564, then 751 and 776. So the record ends at 776 + 25 = 801.
  const Bytes record = Record(sizeof(_CcbParameter), 0x11);
  const auto slaveBefore = Storage();
  ASSERT_EQ(0, LumoParameterCcbSet(m_handle, As<_CcbParameter>(record)));

  // The whole set opens with the erase, not a load, and saves once at the end.
  std::vector<Bytes> expected = {EraseSwap(kMain)};
  for (const Member &m : kCcbMembers) {
    const Bytes payload(record.begin() + m.offset,
                        record.begin() + m.offset + m.length);
    const std::vector<Bytes> blocks = SectionBlocks(m.count, payload);
    for (unsigned i = 0; i < m.count; ++i)
      expected.push_back(WriteBlock(kMain, m.first + i, blocks[i]));
  }
  expected.push_back(Save(kMain));
  EXPECT_EQ(expected, Sent());

  // Read back through the getter: the same record.
  _CcbParameter back;
  // Reading back through the getter must return the same bytes, so getter and setter agree on
  // every offset.
  ASSERT_EQ(0, LumoParameterCcbGet(m_handle, &back));
  EXPECT_EQ(0, std::memcmp(record.data(), &back, sizeof back));
  const auto after = Storage();
  // The slave's blocks must not have changed.
  for (unsigned b = 0; b < kBlocks; ++b)
    EXPECT_EQ(slaveBefore.at({kSlave, b}), after.at({kSlave, b})) << b;
}

TEST_F(LumoParameterTest, CcbSetFailingMidwayDoesNotSave) {
  const auto before = Storage();
  // Writes go 1 for block 0, 2 to 6 for blocks 1 to 5, and 7 to 12 for blocks 6 to 11. The 9th
  // write is therefore block 8, the third calibration block.
  m_controller.RejectNth(9, 0xBB, S); // in the calibration parameter
  EXPECT_EQ(-1, LumoParameterCcbSet(m_handle, As<_CcbParameter>(Record(801))));
  for (const Bytes &request : Sent())
    EXPECT_NE(0xB9, request[2]);
  EXPECT_EQ(before, Storage());
}

TEST_F(LumoParameterTest, CcbGetReadsEverySectionInOrder) {
  _CcbParameter record;
  // Filled with 0xEE so that any byte the getter does not write would show. The members together
  // cover bytes 0 to 800.
  std::memset(&record, 0xEE, sizeof record);
  ASSERT_EQ(0, LumoParameterCcbGet(m_handle, &record));
  // A single load, then each member's blocks in table order, so block 29 is read before blocks 22
  // to 27.
  std::vector<Bytes> expected = {Load(kMain)};
  Bytes bytes(sizeof record, 0);
  for (const Member &m : kCcbMembers) {
    for (unsigned i = 0; i < m.count; ++i)
      expected.push_back(ReadBlock(kMain, m.first + i));
    const Bytes payload = PatternPayload(kMain, m.first, m.count, m.length);
    std::copy(payload.begin(), payload.end(), bytes.begin() + m.offset);
  }
  EXPECT_EQ(expected, Sent());
  EXPECT_EQ(0, std::memcmp(bytes.data(), &record, sizeof record));
}

// An empty calibration temp section stops the read after the sections before
// it (bytes 0 to 563 and the product type at 750); the rest stays zero.
TEST_F(LumoParameterTest, CcbGetKeepsWhatWasReadBeforeAFailure) {
  // Block 22 is read after block 29 in table order, so the read stops with everything before it
  // filled, including the product type at 750.
  Bytes first = ControllerModel::PatternBlock(kMain, 22);
  first[0] = 0;
  m_controller.SetBlock(kMain, Area::Storage, ControllerModel::BlockAddress(22),
                        first);
  _CcbParameter record;
  std::memset(&record, 0xEE, sizeof record);
  EXPECT_EQ(-1, LumoParameterCcbGet(m_handle, &record));

  // The expected bytes start at zero, not 0xEE, so the getter must clear the whole record before
  // reading.
  Bytes expected(sizeof record, 0);
  for (const Member &m : kCcbMembers) {
    if (m.first == 22)
      break;
    const Bytes payload = PatternPayload(kMain, m.first, m.count, m.length);
    std::copy(payload.begin(), payload.end(), expected.begin() + m.offset);
  }
  EXPECT_EQ(0, std::memcmp(expected.data(), &record, sizeof record));
  // Makes sure the pattern's product type byte is not zero, so the comparison above tells a read
  // byte from a cleared one.
  EXPECT_NE(0, record.productType);
}

TEST_F(LumoParameterTest, FcbSetAndGetOnASlave) {
  const auto before = Storage();
  const Bytes record = Record(sizeof(_FcbParameter), 0x21);
  ASSERT_EQ(0,
            LumoParameterFcbSet(m_handle, kSlave, As<_FcbParameter>(record)));
  // Slave requests: erase, board SN block 0, camera blocks 1 to 3, then save.
  std::vector<Bytes> expected = {EraseSwap(kSlave)};
  for (const Member &m : kFcbMembers) {
    const Bytes payload(record.begin() + m.offset,
                        record.begin() + m.offset + m.length);
    const std::vector<Bytes> blocks = SectionBlocks(m.count, payload);
    for (unsigned i = 0; i < m.count; ++i)
      expected.push_back(WriteBlock(kSlave, m.first + i, blocks[i]));
  }
  expected.push_back(Save(kSlave));
  EXPECT_EQ(expected, Sent());

  ForgetSent();
  _FcbParameter back;
  ASSERT_EQ(0, LumoParameterFcbGet(m_handle, kSlave, &back));
  EXPECT_EQ(0, std::memcmp(record.data(), &back, sizeof back));
  // The whole-set getter sends one load, then blocks 0 to 3 in order.
  EXPECT_EQ((std::vector<Bytes>{Load(kSlave), ReadBlock(kSlave, 0),
                                ReadBlock(kSlave, 1), ReadBlock(kSlave, 2),
                                ReadBlock(kSlave, 3)}),
            Sent());
  const auto after = Storage();
  // The main controller's blocks must not have changed.
  for (unsigned b = 0; b < kBlocks; ++b)
    EXPECT_EQ(before.at({kMain, b}), after.at({kMain, b})) << b;
}

} // namespace
