/*
 * A scripted model of the touch screen's controller for tests, which answers the SDK's feature
 * reports the way the device would. A Set feature carries one request frame. OnSetFeature parses
 * and checks it, and Decide and Carry turn it into one pending answer frame. Later Get features
 * poll that answer, with only the sync byte standing for "nothing yet". Each module (the main one,
 * plus slaves added by address) keeps its own records, block areas and image-processor state in a
 * Module. Tests seed that state, script faults (busy, reject, silence, corrupt checksums, delays,
 * errno failures) and read back what the host sent, all under one mutex, because answers are given
 * on the fixture's thread.
 */
#include "ControllerModel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kSync = 0x55;
constexpr uint8_t kRequest5A = 0x5A;
// A request frame is sync, type, target, command, length, data and checksum, so up to 58 data
// bytes plus 6 framing bytes; an answer frame is sync, type, length, data and checksum, with up to
// 60 data bytes.
constexpr size_t kRequestDataMax = 58;
constexpr size_t kAnswerDataMax = 60;
constexpr size_t kEdgeBytes = 4;
constexpr size_t kImageProcessorStateBytes = 256; // setting and context

// In cache form, an image-processor command finds its parameters in, and leaves its result in, the
// algorithm cache. The direct forms use the result blocks (read) or the parameter blocks (write)
// instead.
constexpr uint8_t kFormCache = 0x00;
constexpr uint8_t kFormDirectRead = 0x11;
constexpr uint8_t kFormDirectWrite = 0x22;

constexpr uint8_t kGetEdge = 0x10, kSetEdge = 0x11;
constexpr uint8_t kGetEdgeSetting = 0x88, kSetEdgeSetting = 0x89;

// The fixed-length values of a module: which frame type reads and which
// writes them (0: not at all) and their length.
struct RecordSpec {
  uint8_t command;
  uint8_t length;
  uint8_t readType;
  uint8_t writeType;
};

constexpr uint8_t G = ControllerModel::kGet;
constexpr uint8_t S = ControllerModel::kSet;
constexpr uint8_t X = ControllerModel::kExecute;

// Carry answers each command here before any other rule, including 0xDC and 0xDD inside the
// image-processor range. 0x40, which has neither a read type nor a write type, falls through to
// Carry's own case for it.
constexpr RecordSpec kRecords[] = {
    {0x23, 8, G, S},  // setting light-source PWM
    {0x24, 8, G, S},  // light-source PWM
    {0x30, 6, G, 0},  // debug context information
    {0x40, 8, 0, 0},  // slave information (read through the main module)
    {0xA0, 1, G, S},  // device ID
    {0xA1, 8, G, 0},  // device version
    {0xA2, 1, G, S},  // device mode
    {0xA3, 8, G, S},  // device status
    {0xA6, 20, G, 0}, // chip information
    {0xA7, 1, G, S},  // device light
    {0xA8, 1, 0, S},  // slave ID
    {0xB0, 8, G, 0},  // storage information
    {0xB5, 8, G, 0},  // setting information
    {0xC0, 8, G, 0},  // image information
    {0xC4, 1, 0, S},  // image device ID
    {0xDC, 6, G, 0},  // image-processor setting information
    {0xDD, 6, G, 0},  // image-processor context information
    {0xE0, 8, G, 0},  // driver version
    {0xE1, 1, G, S},  // driver working mode
    {0xE2, 1, G, S},  // driver inputting mode
    {0xE3, 1, G, S},  // driver inputting type
    {0xE5, 1, 0, X},  // driver update (the last value sent)
    {0xEF, 8, G, 0},  // driver status
};

// The commands in kRecords are distinct, so the first match is the only one.
const RecordSpec *FindRecord(uint8_t command) {
  for (const RecordSpec &record : kRecords)
    if (record.command == command)
      return &record;
  return nullptr;
}

int AreaIndex(ControllerModel::Area area) {
  return static_cast<int>(area);
}

// Blocks never written read as this byte: zeros in the swap area, 0xFF in storage and setting.
uint8_t ErasedByte(ControllerModel::Area area) {
  return area == ControllerModel::Area::Swap ? 0x00 : 0xFF;
}

unsigned Le16(const uint8_t *bytes) {
  return bytes[0] | bytes[1] << 8;
}

// The top byte is widened before its 24-bit shift so that a value of 0x80 or more does not shift
// into the sign of an int.
uint32_t Le32(const uint8_t *bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
}

void PutLe16(std::vector<uint8_t> &bytes, unsigned value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Two signed values as four little-endian bytes through their 16-bit two's complement; a = -1, b =
// 2 gives FF FF 02 00.
std::vector<uint8_t> EdgeBytes(int16_t a, int16_t b) {
  std::vector<uint8_t> bytes;
  PutLe16(bytes, static_cast<uint16_t>(a));
  PutLe16(bytes, static_cast<uint16_t>(b));
  return bytes;
}

std::pair<int16_t, int16_t> EdgeOf(const uint8_t *bytes) {
  return {static_cast<int16_t>(Le16(bytes)),
          static_cast<int16_t>(Le16(bytes + 2))};
}

// Misuse of the model by a test (an unknown module, a record of the wrong length) ends the process
// with a message rather than returning a value.
[[noreturn]] void Fail(const char *what, unsigned value) {
  std::fprintf(stderr, "ControllerModel: %s 0x%02X\n", what, value);
  std::abort();
}

using Blocks = std::map<uint16_t, std::vector<uint8_t>>;

// The work area of an image-processor command, gathered from its blocks
// (missing blocks read as zeros) and scattered back.
std::vector<uint8_t>
Gather(const Blocks &blocks,
       const ControllerModel::ImageProcessorCommand &info) {
  // The area holds blockCount times blockSize bytes. A stored block longer than blockSize is cut
  // short, and a shorter one leaves zeros behind it.
  std::vector<uint8_t> work(size_t{info.blockCount} * info.blockSize, 0);
  for (unsigned i = 0; i < info.blockCount; ++i) {
    const auto it = blocks.find(static_cast<uint16_t>(i));
    if (it != blocks.end())
      std::copy_n(it->second.begin(),
                  std::min<size_t>(it->second.size(), info.blockSize),
                  work.begin() + i * info.blockSize);
  }
  return work;
}

void Scatter(const std::vector<uint8_t> &work, Blocks &blocks,
             const ControllerModel::ImageProcessorCommand &info) {
  // The map is rebuilt to hold exactly blocks 0 to blockCount - 1, each blockSize long, so stray
  // indices written before are dropped.
  blocks.clear();
  for (unsigned i = 0; i < info.blockCount; ++i)
    blocks[static_cast<uint16_t>(i)] =
        std::vector<uint8_t>(work.begin() + i * info.blockSize,
                             work.begin() + (i + 1) * info.blockSize);
}

} // namespace

// The state of one module. Records are keyed by command. The three areas map block addresses to
// bytes and hold only written blocks. The image-processor state has the edge, the setting and
// context with their caches, and three block maps.
struct ControllerModel::Module {
  std::map<uint8_t, std::vector<uint8_t>> records;
  std::map<uint32_t, std::vector<uint8_t>> areas[3];
  Blocks imageBlocks, debugBlocks;
  std::map<uint8_t, ImageProcessorCommand> imageProcessorCommands;
  Blocks algorithmCache;  // form 0
  Blocks parameterBlocks; // form 0x22
  Blocks resultBlocks;    // form 0x11
  std::vector<uint8_t> edge = std::vector<uint8_t>(kEdgeBytes, 0);
  std::vector<uint8_t> setting =
      std::vector<uint8_t>(kImageProcessorStateBytes, 0);
  // Each cache is declared after setting and copies it, so all four start as 256 zero bytes.
  std::vector<uint8_t> settingCache = setting;
  std::vector<uint8_t> context = setting;
  std::vector<uint8_t> contextCache = setting;

  // Every record of the table starts as zeros of its length. The four edge commands are registered
  // as readers in direct-read form and writers in direct-write form.
  Module() {
    for (const RecordSpec &record : kRecords)
      records[record.command] = std::vector<uint8_t>(record.length, 0);
    const ImageProcessorCommand defaults[] = {
        {kGetEdge, 4, 1, 8, kFormDirectRead},
        {kSetEdge, 4, 1, 8, kFormDirectWrite},
        {kGetEdgeSetting, 4, 1, 8, kFormDirectRead},
        {kSetEdgeSetting, 4, 1, 8, kFormDirectWrite},
    };
    for (const ImageProcessorCommand &info : defaults)
      imageProcessorCommands[info.command] = info;
  }

  // An address never written, or erased, reads as a whole block of the area's erased byte.
  std::vector<uint8_t> ReadBlock(Area area, uint32_t address) const {
    const auto &blocks = areas[AreaIndex(area)];
    const auto it = blocks.find(address);
    if (it == blocks.end())
      return std::vector<uint8_t>(kBlockBytes, ErasedByte(area));
    return it->second;
  }

  // The write overlays at most one block on the current contents. For example, 3 bytes written to
  // an unwritten storage block give those 3 bytes followed by 0xFF.
  void WriteBlock(Area area, uint32_t address, const uint8_t *bytes,
                  size_t count) {
    std::vector<uint8_t> block = ReadBlock(area, address);
    std::copy_n(bytes, std::min(count, kBlockBytes), block.begin());
    areas[AreaIndex(area)][address] = block;
  }

  // A value of 0 erases the whole area; any other value removes only the block whose address is
  // value shifted left by 16.
  void Erase(Area area, unsigned value) {
    auto &blocks = areas[AreaIndex(area)];
    if (value == 0)
      blocks.clear();
    else
      blocks.erase(static_cast<uint32_t>(value) << 16);
  }

  // An unregistered command counts as having the edge's 4-byte length.
  unsigned ResultLength(uint8_t command) const {
    const auto it = imageProcessorCommands.find(command);
    return it == imageProcessorCommands.end() ? kEdgeBytes
                                              : it->second.parameterLength;
  }

  // Runs one of the known algorithms: the result of a reading command (padded
  // to its parameter length), an empty result for a writing one, or nothing
  // when the command fails.
  std::optional<std::vector<uint8_t>>
  RunAlgorithm(uint8_t command, const std::vector<uint8_t> &parameters) {
    // The setting reader uses settingCache, not setting: writes through the image processor stay
    // in the cache until command 0xD4 copies it into setting.
    std::vector<uint8_t> result;
    switch (command) {
    case kGetEdge:
    case kGetEdgeSetting: {
      const std::vector<uint8_t> &source =
          command == kGetEdge ? edge : settingCache;
      result.assign(source.begin(), source.begin() + kEdgeBytes);
      // The result is the 4 edge bytes, zero-padded up to the command's parameter length when that
      // is longer.
      result.resize(std::max<size_t>(ResultLength(command), kEdgeBytes), 0);
      return result;
    }
    case kSetEdge:
    case kSetEdgeSetting: {
      // A write needs at least the 4 edge bytes; any extra parameter bytes are ignored.
      if (parameters.size() < kEdgeBytes)
        return std::nullopt;
      std::vector<uint8_t> &target = command == kSetEdge ? edge : settingCache;
      std::copy_n(parameters.begin(), kEdgeBytes, target.begin());
      return result;
    }
    default:
      return std::nullopt;
    }
  }
};

ControllerModel::ControllerModel() {
  // Only the main controller exists at first; slaves come from AddSlave.
  m_modules[kMain] = std::make_unique<Module>();
}

// The last answers were given on the fixture's thread; taking the lock orders
// them before the state is destroyed here.
ControllerModel::~ControllerModel() {
  std::lock_guard<std::mutex> lock(m_mutex);
}

FeatureHandler ControllerModel::Handler() {
  // The handler captures this, so the model must outlive every use of it by the emulated screen.
  return [this](FeatureDirection direction, std::vector<uint8_t> &report) {
    return OnFeature(direction, report);
  };
}

void ControllerModel::AttachTo(EmulatedTouchScreen &bed,
                               const EmulatedDevice &device) {
  bed.SetFeatureHandler(device, Handler());
}

// Frames ---------------------------------------------------------------------

std::vector<uint8_t>
ControllerModel::DataFrame(const std::vector<uint8_t> &data) {
  // The checksum is the 8-bit sum of the length and data bytes. Data {01, 02} gives 55, kData, 02,
  // 01, 02, 05: four framing bytes around the data.
  const auto length = static_cast<uint8_t>(data.size());
  std::vector<uint8_t> frame(data.size() + 4);
  frame[0] = kSync;
  frame[1] = kData;
  frame[2] = length;
  uint8_t sum = length;
  for (size_t i = 0; i < data.size(); ++i) {
    frame[3 + i] = data[i];
    sum = static_cast<uint8_t>(sum + data[i]);
  }
  frame.back() = sum;
  return frame;
}

std::vector<uint8_t> ControllerModel::StatusFrame(uint8_t type) {
  return {kSync, type};
}

// The protocol ---------------------------------------------------------------

int ControllerModel::OnFeature(FeatureDirection direction,
                               std::vector<uint8_t> &report) {
  // Set exchanges use slot 0 of m_failures and Get exchanges slot 1. While a slot is armed, the
  // exchange reaches neither the parser nor the pending answer and returns minus the errno.
  std::lock_guard<std::mutex> lock(m_mutex);
  Failure &failure = m_failures[direction == FeatureDirection::Set ? 0 : 1];
  if (failure.errnoValue != 0 && failure.remaining != 0) {
    // A negative count is never decremented, so it fails every exchange until FailFeature clears
    // it.
    if (failure.remaining > 0)
      --failure.remaining;
    return -failure.errnoValue;
  }
  if (direction == FeatureDirection::Set)
    OnSetFeature(report);
  else
    OnGetFeature(report);
  // A handled exchange reports the full report length as transferred.
  return static_cast<int>(report.size());
}

void ControllerModel::OnSetFeature(const std::vector<uint8_t> &report) {
  Request request;
  request.report = report;
  // A frame counts only with its sync byte, one of the four request types, at most 58 data bytes
  // and room for the checksum. Type 0x5A passes this check, but Decide rejects it.
  if (report.size() >= 6 && report[0] == kSync &&
      (report[1] == kGet || report[1] == kSet || report[1] == kExecute ||
       report[1] == kRequest5A) &&
      report[4] <= kRequestDataMax && size_t{report[4]} + 6 <= report.size()) {
    const size_t n = report[4];
    uint8_t sum = 0;
    for (size_t i = 2; i < 5 + n; ++i)
      sum = static_cast<uint8_t>(sum + report[i]);
    // The checksum covers target, command, length and data. Target 0x80, command 0xA0 and no data
    // sum to 0x120, so the checksum byte is 0x20. On a mismatch the fields are still filled in for
    // the log, but no answer is decided.
    request.wellFormed = sum == report[5 + n];
    request.type = report[1];
    request.target = report[2];
    request.command = report[3];
    request.data.assign(report.begin() + 5, report.begin() + 5 + n);
  }
  // A new request replaces an answer that was never fetched.
  m_pending.reset();
  if (request.wellFormed) {
    Answer answer = Decide(request);
    request.reply = answer.reply;
    if (answer.reply != Reply::None) {
      m_pending = std::move(answer);
      m_delayLeft = m_delay;
    }
  }
  // Every Set report is logged, malformed or not; Commands filters the well-formed ones.
  m_requests.push_back(std::move(request));
}

void ControllerModel::OnGetFeature(std::vector<uint8_t> &report) {
  // The default answer is the bare sync byte, which a poll reads as "no answer yet".
  std::vector<uint8_t> bytes = {kSync};
  // Inserted reports come first, even while an answer is pending or being delayed.
  if (!m_inserted.empty()) {
    bytes = m_inserted.front();
    m_inserted.erase(m_inserted.begin());
  } else if (m_pending && m_delayLeft > 0) {
    --m_delayLeft;
  } else if (m_pending) {
    bytes = m_pending->frame;
    // Only data answers are corrupted, by adding 1 to their checksum byte; status frames carry no
    // checksum.
    if (m_pending->reply == Reply::Data && m_corrupt > 0) {
      --m_corrupt;
      bytes.back() = static_cast<uint8_t>(bytes.back() + 1);
    }
    if (m_appendTimes > 0) {
      --m_appendTimes;
      bytes.insert(bytes.end(), m_appended.begin(), m_appended.end());
    }
    m_pending.reset();
  }
  // The report is zero-filled, then takes the answer's bytes; bytes beyond the report's length are
  // cut off.
  std::fill(report.begin(), report.end(), 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), report.size()),
              report.begin());
}

namespace {

// An unset type or target in a rule matches any value; the command must always match.
template <typename Rule, typename Request>
bool Matches(const Rule &rule, const Request &request) {
  return rule.command == request.command &&
         (!rule.type || *rule.type == request.type) &&
         (!rule.target || *rule.target == request.target);
}

} // namespace

bool ControllerModel::Rejected(const Request &request) const {
  for (const RejectRule &rule : m_rejects)
    if (Matches(rule, request))
      return true;
  return false;
}

// Every matching rule counts down, and each rule that reaches 0 rejects the request and is
// removed. Two rules may therefore fall due on the same request.
bool ControllerModel::RejectedNth(const Request &request) {
  bool rejected = false;
  for (auto it = m_nthRejects.begin(); it != m_nthRejects.end();) {
    if (Matches(it->rule, request) && --it->remaining == 0) {
      rejected = true;
      it = m_nthRejects.erase(it);
    } else {
      ++it;
    }
  }
  return rejected;
}

// Faults are checked in this order: silence, busy, the reject rules, then the target's existence.
// A silenced request gets a default-constructed Answer, and OnSetFeature queues none whose reply
// is None.
ControllerModel::Answer ControllerModel::Decide(Request &request) {
  if (m_silence != 0) {
    if (m_silence > 0)
      --m_silence;
    return {};
  }
  if (m_busy > 0) {
    --m_busy;
    return {StatusFrame(kBusy), Reply::Busy};
  }
  const Answer reject{StatusFrame(kReject), Reply::Reject};
  // RejectedNth runs first, so its counters advance on every request that gets this far, even one
  // that a standing rule or type 0x5A rejects. Silenced and busy requests do not advance them.
  if (RejectedNth(request) || Rejected(request) || request.type == kRequest5A)
    return reject;
  Module *module = Find(request.target);
  if (!module)
    return reject;
  return Carry(*module, request);
}

ControllerModel::Answer ControllerModel::AckAnswer() {
  return Answer{StatusFrame(kAck), Reply::Ack};
}

ControllerModel::Answer ControllerModel::RejectAnswer() {
  return Answer{StatusFrame(kReject), Reply::Reject};
}

// Data that does not fit one answer frame is refused, as the controller does.
ControllerModel::Answer
ControllerModel::DataAnswer(const std::vector<uint8_t> &bytes) {
  if (bytes.size() > kAnswerDataMax)
    return RejectAnswer();
  return Answer{DataFrame(bytes), Reply::Data};
}

// Record commands are handled first, then the image-processor range 0xD0 to 0xDF, then the fixed
// commands of the switch. Anything else is rejected.
ControllerModel::Answer ControllerModel::Carry(Module &module,
                                               const Request &request) {
  const Answer ack = AckAnswer();
  const Answer reject = RejectAnswer();
  const auto data = &ControllerModel::DataAnswer;
  const std::vector<uint8_t> &d = request.data;
  const uint8_t type = request.type;
  const uint8_t command = request.command;

  const RecordSpec *record = FindRecord(command);
  if (record && (record->readType || record->writeType)) {
    // A record is read by its read type with no data, or written by its write type with exactly
    // its length. Any other combination is rejected, including the wrong type.
    if (type == record->readType && d.empty())
      return data(module.records[command]);
    if (type == record->writeType && d.size() == record->length) {
      module.records[command] = d;
      return ack;
    }
    return reject;
  }
  if (command >= 0xD0 && command <= 0xDF)
    return CarryImageProcessor(module, request);

  switch (command) {
  case 0x00: // test: a read echoes its data
    if (type == kGet)
      return data(d);
    return type == kSet ? ack : reject;
  case 0x21: // load and save the CCB setting cache
  case 0x22:
    return type == kSet && d.empty() ? ack : reject;
  case 0x31: // debug context block by index
  case 0xC2: // image block by index
    // The data is a 16-bit little-endian block index; an index that was never seeded is rejected.
    if (type == kGet && d.size() == 2) {
      const Blocks &blocks =
          command == 0x31 ? module.debugBlocks : module.imageBlocks;
      const auto it = blocks.find(static_cast<uint16_t>(Le16(d.data())));
      if (it != blocks.end())
        return data(it->second);
    }
    return reject;
  case 0x40: // slave information, asked of the main module
    // Only the main module answers, and only for an address that AddSlave registered. The answer
    // is that slave's own 0x40 record, which Get finds because AddSlave also creates the module.
    if (type == kGet && d.size() == 1 && &module == m_modules[kMain].get() &&
        std::count(m_slaves.begin(), m_slaves.end(), d[0]))
      return data(Get(d[0]).records[0x40]);
    return reject;
  case 0xAE: // all slave IDs
    if (type != kGet || !d.empty())
      return reject;
    // The main module lists its slaves in the order they were added; a slave answers with an empty
    // data frame.
    return data(&module == m_modules[kMain].get() ? m_slaves
                                                  : std::vector<uint8_t>());
  case 0xA9: // protect flash, reset, process image, CRC, upgrade
  case 0xAF:
  case 0xC3:
  case 0xF0:
  case 0xF1:
  case 0xF2:
  case 0xFE:
  case 0xFF:
    return type == kExecute && d.empty() ? ack : reject;
  case 0xAA: // beep
    return type == kExecute && d.size() == 4 ? ack : reject;
  case 0xB1: // erase
  case 0xB6:
  case 0xBA: {
    if (type != kExecute || d.size() != 2)
      return reject;
    // The command picks the area; the two data bytes are the erase value that Module::Erase
    // interprets.
    const Area area = command == 0xB1   ? Area::Storage
                      : command == 0xB6 ? Area::Setting
                                        : Area::Swap;
    module.Erase(area, Le16(d.data()));
    return ack;
  }
  case 0xB2: // blocks
  case 0xB7:
  case 0xBB: {
    const Area area = command == 0xB2   ? Area::Storage
                      : command == 0xB7 ? Area::Setting
                                        : Area::Swap;
    if (type == kGet && d.size() == 4)
      return data(module.ReadBlock(area, Le32(d.data())));
    // A write carries a 32-bit little-endian block address and then 1 to kBlockBytes bytes, which
    // overlay the block as WriteBlock does.
    if (type == kSet && d.size() > 4 && d.size() <= 4 + kBlockBytes) {
      module.WriteBlock(area, Le32(d.data()), d.data() + 4, d.size() - 4);
      return ack;
    }
    return reject;
  }
  case 0xB8: // load the swap area from storage, save it back
  case 0xB9: {
    // Load (0xB8) and save (0xB9) each accept a Set with 4 data bytes or an Execute with 2; the
    // bytes themselves are not used. Load replaces the whole swap area with a copy of storage, and
    // save replaces storage with the swap area.
    if (!(type == kSet && d.size() == 4) &&
        !(type == kExecute && d.size() == 2))
      return reject;
    auto &storage = module.areas[AreaIndex(Area::Storage)];
    auto &swap = module.areas[AreaIndex(Area::Swap)];
    if (command == 0xB8) {
      swap.clear();
      for (const auto &block : storage)
        swap[block.first] = block.second;
    } else {
      storage = swap;
    }
    return ack;
  }
  case 0xC1: // capture an image
    // An image capture is acknowledged for a Set with no data, or for an Execute whose 16-bit
    // argument is 0xFFFF.
    if ((type == kSet && d.empty()) ||
        (type == kExecute && d.size() == 2 && Le16(d.data()) == 0xFFFF))
      return ack;
    return reject;
  default:
    return reject;
  }
}

ControllerModel::Answer
ControllerModel::CarryImageProcessor(Module &module, const Request &request) {
  const Answer ack = AckAnswer();
  const Answer reject = RejectAnswer();
  const auto data = &ControllerModel::DataAnswer;
  const std::vector<uint8_t> &d = request.data;
  const uint8_t type = request.type;
  const uint8_t command = request.command;
  auto info = [&](uint8_t k) -> const ImageProcessorCommand * {
    const auto it = module.imageProcessorCommands.find(k);
    return it == module.imageProcessorCommands.end() ? nullptr : &it->second;
  };
  auto run = [&](uint8_t k, const std::vector<uint8_t> &parameters)
      -> std::optional<std::vector<uint8_t>> {
    // Commands named by FailAlgorithm fail here before their algorithm runs, on every route that
    // runs one.
    if (m_failingAlgorithms.count(k))
      return std::nullopt;
    return module.RunAlgorithm(k, parameters);
  };
  // Block commands start with a 16-bit index (0 when there are fewer than 2 bytes), and rest is
  // the data after it.
  const uint16_t index =
      d.size() >= 2 ? static_cast<uint16_t>(Le16(d.data())) : 0;
  const std::vector<uint8_t> rest(d.begin() + std::min<size_t>(d.size(), 2),
                                  d.end());

  switch (command) {
  case 0xD0: // command information, expired form
  case 0xD8: {
    // For the default command 0x10, 0xD8 answers 10 04 00 01 00 08 00 11: command, parameter
    // length, block count, block size and form. 0xD0 drops the command and form and reports the
    // parameter length plus 1.
    const ImageProcessorCommand *i = d.size() == 1 ? info(d[0]) : nullptr;
    if (type != kGet || !i)
      return reject;
    std::vector<uint8_t> bytes;
    if (command == 0xD8)
      bytes.push_back(i->command);
    PutLe16(bytes,
            command == 0xD8 ? i->parameterLength : i->parameterLength + 1u);
    PutLe16(bytes, i->blockCount);
    PutLe16(bytes, i->blockSize);
    if (command == 0xD8)
      bytes.push_back(i->form);
    return data(bytes);
  }
  case 0xD1: { // run a command in its form
    const ImageProcessorCommand *i = d.size() == 1 ? info(d[0]) : nullptr;
    if (type != kSet || !i)
      return reject;
    // Cache form: byte 0 of the gathered area is a status flag, and the parameters follow it.
    // After the run the flag is 1 for success or 0 for failure, the result overwrites from byte 1,
    // and the exchange is acknowledged either way.
    if (i->form == kFormCache) {
      std::vector<uint8_t> work = Gather(module.algorithmCache, *i);
      if (work.size() < 1 + size_t{i->parameterLength})
        return reject;
      const std::vector<uint8_t> parameters(
          work.begin() + 1, work.begin() + 1 + i->parameterLength);
      const auto result = run(i->command, parameters);
      work[0] = result ? 1 : 0;
      if (result)
        std::copy_n(result->begin(), std::min(result->size(), work.size() - 1),
                    work.begin() + 1);
      Scatter(work, module.algorithmCache, *i);
      return ack;
    }
    // Direct read: the result is zero-padded or cut to blockCount times blockSize bytes and
    // replaces all the result blocks. A failing run is rejected and leaves them as they were.
    if (i->form == kFormDirectRead) {
      const auto result = run(i->command, {});
      if (!result)
        return reject;
      std::vector<uint8_t> work(size_t{i->blockCount} * i->blockSize, 0);
      std::copy_n(result->begin(), std::min(result->size(), work.size()),
                  work.begin());
      Scatter(work, module.resultBlocks, *i);
      return ack;
    }
    // Direct write: the parameter blocks are gathered and cut to the parameter length. A gathered
    // area shorter than that is not padded further, so a write algorithm that needs 4 bytes fails.
    if (i->form == kFormDirectWrite) {
      std::vector<uint8_t> work = Gather(module.parameterBlocks, *i);
      work.resize(std::min<size_t>(work.size(), i->parameterLength));
      return run(i->command, work) ? ack : reject;
    }
    return reject;
  }
  case 0xD2:   // algorithm cache blocks
  case 0xD9: { // result blocks (read) and parameter blocks (write)
    if (d.size() < 2)
      return reject;
    // For 0xD9, reads come from the result blocks but writes go to the parameter blocks, so a
    // write is not read back. A write stores rest at the index whatever its length.
    if (type == kGet && d.size() == 2) {
      const Blocks &blocks =
          command == 0xD2 ? module.algorithmCache : module.resultBlocks;
      const auto it = blocks.find(index);
      return it == blocks.end() ? reject : data(it->second);
    }
    if (type == kSet) {
      (command == 0xD2 ? module.algorithmCache
                       : module.parameterBlocks)[index] = rest;
      return ack;
    }
    return reject;
  }
  case 0xDA: // run a command with its parameters in the request
  case 0xDB:
    if (d.empty())
      return reject;
    // A reading run must give a non-empty result, so a writing command asked with Get is rejected.
    // A Set passes the bytes after the command byte as parameters.
    if (type == kGet && d.size() == 1) {
      const auto result = run(d[0], {});
      return result && !result->empty() ? data(*result) : reject;
    }
    if (type == kSet) {
      const auto result =
          run(d[0], std::vector<uint8_t>(d.begin() + 1, d.end()));
      return result ? ack : reject;
    }
    return reject;
  case 0xD7: { // the same, expired form: the answer repeats the command
    if (type != kGet || d.empty())
      return reject;
    const auto result = run(d[0], std::vector<uint8_t>(d.begin() + 1, d.end()));
    if (!result)
      return reject;
    // The get-edge command 0x10 answers at least 5 bytes: 10 followed by the 4 edge bytes.
    std::vector<uint8_t> bytes = {d[0]};
    bytes.insert(bytes.end(), result->begin(), result->end());
    return data(bytes);
  }
  case 0xD3: // setting and context caches
  case 0xD4:
  case 0xD5:
  case 0xD6:
    if (type != kSet || !d.empty())
      return reject;
    // 0xD3 loads setting into its cache and 0xD4 copies the cache back into setting; 0xD5 and 0xD6
    // do the same for context.
    if (command == 0xD3)
      module.settingCache = module.setting;
    else if (command == 0xD4)
      module.setting = module.settingCache;
    else if (command == 0xD5)
      module.contextCache = module.context;
    else
      module.context = module.contextCache;
    return ack;
  case 0xDE: // blocks of the setting and context caches
  case 0xDF: {
    std::vector<uint8_t> &cache =
        command == 0xDE ? module.settingCache : module.contextCache;
    // The index selects a block-sized window of the 256-byte cache; an index whose start lies
    // beyond the cache is rejected.
    const size_t offset = size_t{index} * kBlockBytes;
    if (d.size() < 2 || offset >= cache.size())
      return reject;
    if (type == kGet && d.size() == 2)
      return data(std::vector<uint8_t>(cache.begin() + offset,
                                       cache.begin() + offset + kBlockBytes));
    if (type == kSet && rest.size() <= kBlockBytes) {
      std::copy(rest.begin(), rest.end(), cache.begin() + offset);
      return ack;
    }
    return reject;
  }
  default:
    return reject;
  }
}

// State for tests
// --------------------------------------------------------------

ControllerModel::Module *ControllerModel::Find(uint8_t target) {
  // Returns null for an address with no module; Decide rejects such requests.
  const auto it = m_modules.find(target);
  return it == m_modules.end() ? nullptr : it->second.get();
}

const ControllerModel::Module *ControllerModel::Find(uint8_t target) const {
  const auto it = m_modules.find(target);
  return it == m_modules.end() ? nullptr : it->second.get();
}

ControllerModel::Module &ControllerModel::Get(uint8_t target) {
  // Unlike Find, Get aborts through Fail; it takes no lock, so callers that hold m_mutex may use
  // it.
  Module *module = Find(target);
  if (!module)
    Fail("no module at address", target);
  return *module;
}

const ControllerModel::Module &ControllerModel::Get(uint8_t target) const {
  const Module *module = Find(target);
  if (!module)
    Fail("no module at address", target);
  return *module;
}

void ControllerModel::AddSlave(uint8_t address) {
  // An address may be added once, and the main controller's address is always taken, so adding it
  // again aborts.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_modules.count(address))
    Fail("address taken", address);
  m_modules[address] = std::make_unique<Module>();
  m_slaves.push_back(address);
}

void ControllerModel::SetRecord(uint8_t target, uint8_t command,
                                std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only commands of the record table can be seeded, and only with exactly their length.
  const RecordSpec *record = FindRecord(command);
  if (!record || bytes.size() != record->length)
    Fail("no record of that length for command", command);
  Get(target).records[command] = std::move(bytes);
}

std::vector<uint8_t> ControllerModel::Record(uint8_t target,
                                             uint8_t command) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto &records = Get(target).records;
  const auto it = records.find(command);
  if (it == records.end())
    Fail("no record for command", command);
  return it->second;
}

void ControllerModel::SetBlock(uint8_t target, Area area, uint32_t address,
                               std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Like a block write on the device, this overlays at most one block and keeps the rest of it.
  Get(target).WriteBlock(area, address, bytes.data(), bytes.size());
}

std::vector<uint8_t> ControllerModel::Block(uint8_t target, Area area,
                                            uint32_t address) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Get(target).ReadBlock(area, address);
}

std::vector<uint32_t> ControllerModel::WrittenBlocks(uint8_t target,
                                                     Area area) const {
  // Only addresses written and not since erased are listed, in ascending order, because the map is
  // ordered.
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<uint32_t> addresses;
  for (const auto &block : Get(target).areas[AreaIndex(area)])
    addresses.push_back(block.first);
  return addresses;
}

void ControllerModel::FillWithPatterns(uint8_t target, Area area,
                                       unsigned count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Module &module = Get(target);
  // Block numbers go through BlockAddress, so pattern block n lands where the host's block n is
  // read.
  for (unsigned block = 0; block < count; ++block) {
    const std::vector<uint8_t> bytes = PatternBlock(target, block);
    module.WriteBlock(area, BlockAddress(block), bytes.data(), bytes.size());
  }
}

// Byte i of block b: i x 3 + b x 7 + target (mod 256). Two blocks of one
// module differ in every byte; the modules differ too.
std::vector<uint8_t> ControllerModel::PatternBlock(uint8_t target,
                                                   unsigned block) {
  std::vector<uint8_t> bytes(kBlockBytes);
  // Byte 0 is 1, a section's holds-data marker, so a pattern block reads as filled. For example,
  // byte 1 of block 2 on target 0x80 is 3 + 14 + 128 = 0x91.
  bytes[0] = 1;
  for (size_t i = 1; i < kBlockBytes; ++i)
    bytes[i] = static_cast<uint8_t>(i * 3 + block * 7 + target);
  return bytes;
}

void ControllerModel::PutSection(uint8_t target, Area area, unsigned firstBlock,
                                 unsigned blockCount,
                                 const std::vector<uint8_t> &payload) {
  // The payload must be strictly shorter than the blocks, to leave room for the marker byte. It is
  // followed by zeros to the end of the last block, as the library writes sections.
  std::vector<uint8_t> bytes(size_t{blockCount} * kBlockBytes, 0);
  if (payload.size() >= bytes.size())
    Fail("record too long for blocks:", blockCount);
  bytes[0] = 1;
  std::copy(payload.begin(), payload.end(), bytes.begin() + 1);
  std::lock_guard<std::mutex> lock(m_mutex);
  Module &module = Get(target);
  for (unsigned i = 0; i < blockCount; ++i)
    module.WriteBlock(area, BlockAddress(firstBlock + i),
                      bytes.data() + i * kBlockBytes, kBlockBytes);
}

std::vector<uint8_t> ControllerModel::SectionBytes(uint8_t target, Area area,
                                                   unsigned firstBlock,
                                                   unsigned blockCount) const {
  // The blocks are joined in order, and unwritten ones read as the area's erased byte.
  std::lock_guard<std::mutex> lock(m_mutex);
  const Module &module = Get(target);
  std::vector<uint8_t> bytes;
  for (unsigned i = 0; i < blockCount; ++i) {
    const std::vector<uint8_t> block =
        module.ReadBlock(area, BlockAddress(firstBlock + i));
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  return bytes;
}

std::optional<std::vector<uint8_t>>
ControllerModel::ReadSection(uint8_t target, Area area, unsigned firstBlock,
                             unsigned blockCount, size_t payloadBytes) const {
  // No lock is taken here: SectionBytes takes it, and std::mutex is not recursive.
  const std::vector<uint8_t> bytes =
      SectionBytes(target, area, firstBlock, blockCount);
  // A section without the marker 1 reads as absent, as does a payload that does not fit after the
  // marker.
  if (bytes.empty() || bytes[0] != 1 || payloadBytes >= bytes.size())
    return std::nullopt;
  return std::vector<uint8_t>(bytes.begin() + 1,
                              bytes.begin() + 1 + payloadBytes);
}

std::vector<uint8_t> ControllerModel::ScreenParameter(float x0, float x1,
                                                      float y0, float y1) {
  // Bytes not part of the rectangle hold 0xA0 + i (0xA0 at byte 0, 0xAF at byte 15), so a change
  // to them shows.
  std::vector<uint8_t> bytes(150);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(0xA0 + i);
  const float rectangle[] = {x0, x1, y0, y1};
  for (size_t k = 0; k < 4; ++k) {
    uint32_t bits;
    std::memcpy(&bits, &rectangle[k], sizeof bits);
    // The float's bits are stored least significant byte first, so the record is little-endian on
    // any host.
    for (size_t j = 0; j < 4; ++j)
      bytes[16 + 4 * k + j] = static_cast<uint8_t>(bits >> (8 * j));
  }
  return bytes;
}

void ControllerModel::SetImageBlock(uint8_t target, uint16_t index,
                                    std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Image and debug blocks are answered only by index through 0x31 and 0xC2; their length is not
  // checked here.
  Get(target).imageBlocks[index] = std::move(bytes);
}

void ControllerModel::SetDebugContextBlock(uint8_t target, uint16_t index,
                                           std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Get(target).debugBlocks[index] = std::move(bytes);
}

void ControllerModel::SetImageProcessorCommand(
    uint8_t target, const ImageProcessorCommand &info) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Get(target).imageProcessorCommands[info.command] = info;
}

void ControllerModel::SetEdge(uint8_t target, int16_t a, int16_t b) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Get(target).edge = EdgeBytes(a, b);
}

std::pair<int16_t, int16_t> ControllerModel::Edge(uint8_t target) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return EdgeOf(Get(target).edge.data());
}

void ControllerModel::SetEdgeSetting(uint8_t target, int16_t a, int16_t b) {
  // Only the first 4 bytes of setting and its cache change; the rest keep their contents.
  std::lock_guard<std::mutex> lock(m_mutex);
  // As after start-up: the setting is loaded into its cache.
  const std::vector<uint8_t> edge = EdgeBytes(a, b);
  Module &module = Get(target);
  std::copy(edge.begin(), edge.end(), module.setting.begin());
  std::copy(edge.begin(), edge.end(), module.settingCache.begin());
}

std::pair<int16_t, int16_t> ControllerModel::EdgeSetting(uint8_t target) const {
  // This reads setting, not settingCache, so an edge setting written through the image processor
  // shows here only after 0xD4.
  std::lock_guard<std::mutex> lock(m_mutex);
  return EdgeOf(Get(target).setting.data());
}

void ControllerModel::FailAlgorithm(uint8_t command, bool fail) {
  // A failing command stays failing until it is cleared with fail set to false.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (fail)
    m_failingAlgorithms.insert(command);
  else
    m_failingAlgorithms.erase(command);
}

// Faults
// -----------------------------------------------------------------------

void ControllerModel::Busy(unsigned times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The next times well-formed requests that are not silenced get a busy status, without counting
  // down any reject rules.
  m_busy = times;
}

void ControllerModel::Reject(uint8_t command, std::optional<uint8_t> type,
                             std::optional<uint8_t> target) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A standing rule rejects every matching request until ClearRejects runs.
  m_rejects.push_back({command, type, target});
}

void ControllerModel::ClearRejects() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rejects.clear();
  m_nthRejects.clear();
}

void ControllerModel::RejectNth(unsigned n, uint8_t command,
                                std::optional<uint8_t> type,
                                std::optional<uint8_t> target) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // n counts matching requests from this call on; n = 3 rejects the third one only, after which
  // the rule is gone.
  if (n == 0)
    Fail("no 0th request to reject, command", command);
  m_nthRejects.push_back({{command, type, target}, n});
}

void ControllerModel::Silence(int times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A negative count silences every request until Silence is called again.
  m_silence = times;
}

void ControllerModel::CorruptChecksum(unsigned times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The count falls only when a data answer is delivered, so status answers in between do not use
  // it up.
  m_corrupt = times;
}

void ControllerModel::AppendFrame(std::vector<uint8_t> frame, unsigned times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The frame is appended to the next times delivered answers, whether they are data or status
  // frames; a new call replaces both the frame and the count.
  m_appended = std::move(frame);
  m_appendTimes = times;
}

void ControllerModel::InsertReports(std::vector<std::vector<uint8_t>> reports) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Reports are delivered once each, in order, ahead of any pending answer.
  m_inserted.insert(m_inserted.end(), reports.begin(), reports.end());
}

void ControllerModel::DelayAnswers(unsigned polls) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Each answer decided after this waits the given number of polls, each answered with the bare
  // sync byte; an answer already pending keeps its own delay.
  m_delay = polls;
}

void ControllerModel::FailFeature(FeatureDirection direction, int errnoValue,
                                  int times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Failure &failure = m_failures[direction == FeatureDirection::Set ? 0 : 1];
  failure.errnoValue = errnoValue;
  // An errno of 0 disarms the direction whatever times is, and a negative times fails every
  // exchange until disarmed.
  failure.remaining = errnoValue ? times : 0;
}

// What the host sent
// -------------------------------------------------------------

std::vector<ControllerModel::Request> ControllerModel::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The log includes malformed reports; each entry keeps the raw report and the reply that was
  // decided for it.
  return m_requests;
}

std::vector<ControllerModel::Request> ControllerModel::Commands() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<Request> commands;
  // Well-formed requests include those that were silenced, busy or rejected.
  for (const Request &request : m_requests)
    if (request.wellFormed)
      commands.push_back(request);
  return commands;
}

size_t ControllerModel::DataModeRequests() const {
  size_t n = 0;
  // Counts well-formed requests for command 0xE1 whose data is exactly the single byte 0xF2. The
  // lock is taken inside Commands.
  for (const Request &r : Commands())
    n += r.command == 0xE1 && r.data == std::vector<uint8_t>{0xF2};
  return n;
}

void ControllerModel::ClearRequests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requests.clear();
}
