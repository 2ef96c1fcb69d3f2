// The settings block as tools/stamp.py writes it and the build leaves it, laid out by the one
// statement of its layout (res/resource.h), and the value rules against the table of values that
// the stamp tool's tests read too (tests/ui/setting_values.tsv).
#include "ui/settings_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "res/resource.h"

namespace ui {
namespace {

struct Field {
  std::string section;
  std::string key;
  std::size_t offset;
  std::size_t size;
};
// SD_SETTINGS_FIELDS applies this macro to each field of the layout, and # turns the bare names
// into strings, so Server and Host become "Server" and "Host". A layout change in the header thus
// reaches these tests by itself.
#define SD_TEST_FIELD(section, key, offset, size) {#section, #key, offset, size},
const std::vector<Field> kFields = {SD_SETTINGS_FIELDS(SD_TEST_FIELD)};
#undef SD_TEST_FIELD

const Field& FieldOf(const std::string& section, const std::string& key) {
  for (const Field& field : kFields)
    if (field.section == section && field.key == key) return field;
  throw std::invalid_argument("no field [" + section + "] " + key);
}

// The table's name of the rule each key's value follows.
std::string RuleOf(const std::string& key) {
  const std::map<std::string, std::string> rules = {
      {"Host", "host"}, {"Token", "token"}, {"SHA256", "sha256"}, {"Size", "size"}};
  return rules.at(key);
}

// Keyed by "section.key"; every field of the layout needs an entry, since StampedBlock looks each
// up with at(). The values include a host with a port, digests in both letter cases and the
// largest size allowed.
const std::map<std::string, std::string> kGood = {
    {"Server.Host", "download.orvane.example:8080"},
    {"Nomik30.Token", "00112233445566778899aabbccddeeff"},
    {"Nomik30.SHA256", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
    {"Nomik30.Size", "104857600"},
    {"OrvanePro.Token", "ffeeddccbbaa99887766554433221100"},
    {"OrvanePro.SHA256", "FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210"},
    {"OrvanePro.Size", "2147483647"},
};

// The block as the build leaves it: magic, format, state 0, zeros to the block's size.
std::string UnstampedBlock() {
  std::string block(SD_SETTINGS_BLOCK_SIZE, '\0');
  std::memcpy(block.data(), SD_SETTINGS_MAGIC, 16);
  // Only the low byte is set; the format's higher bytes stay zero.
  block[SD_SETTINGS_FORMAT_OFFSET] = static_cast<char>(SD_SETTINGS_FORMAT);
  return block;
}

// Overwrites as many bytes as value has, so the block keeps its size while the value ends inside
// it. Bytes after a short value are left alone: zeros in a fresh block, the rest of the old value
// in a stamped one.
void Put(std::string& block, std::size_t offset, const std::string& value) {
  block.replace(offset, value.size(), value);
}

// A stamped block with the good values, but value for [section] key when given.
std::string StampedBlock(const std::string& section = "", const std::string& key = "", const std::string& value = "") {
  std::string block = UnstampedBlock();
  block[SD_SETTINGS_STATE_OFFSET] = 1;
  for (const Field& field : kFields) {
    // The default empty names match no field, so StampedBlock() holds only good values.
    const bool replaced = field.section == section && field.key == key;
    Put(block, field.offset, replaced ? value : kGood.at(field.section + "." + field.key));
  }
  return block;
}

TEST(SettingsBlock, TheFieldsFillTheBlockSideBySide) {
  // The first field starts right behind the four state bytes. Each later one must start where the
  // one before it ended, so a gap, an overlap or a listing out of offset order fails.
  std::size_t end = SD_SETTINGS_STATE_OFFSET + 4;
  for (const Field& field : kFields) {
    EXPECT_EQ(field.offset, end) << field.key;
    end = field.offset + field.size;
  }
  EXPECT_EQ(end, static_cast<std::size_t>(SD_SETTINGS_BLOCK_SIZE));
}

TEST(SettingsBlock, AStampedBlockGivesItsSevenValues) {
  const std::optional<SupportSettings> s = ParseSettingsBlock(StampedBlock());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->host, kGood.at("Server.Host"));
  EXPECT_EQ(s->nomik30.token, kGood.at("Nomik30.Token"));
  EXPECT_EQ(s->nomik30.sha256, kGood.at("Nomik30.SHA256"));
  EXPECT_EQ(s->nomik30.size, kGood.at("Nomik30.Size"));
  EXPECT_EQ(s->orvane_pro.token, kGood.at("OrvanePro.Token"));
  EXPECT_EQ(s->orvane_pro.sha256, kGood.at("OrvanePro.SHA256"));
  EXPECT_EQ(s->orvane_pro.size, kGood.at("OrvanePro.Size"));
}

TEST(SettingsBlock, TheLongestHostFitsItsField) {
  const std::string label(63, 'a');
  // Three labels of 63, three dots and 61 more make 189 + 3 + 61 = 253 characters, and the port
  // adds 6, so the field must hold 259.
  const std::string host = label + "." + label + "." + label + "." + std::string(61, 'b') + ":65535";
  ASSERT_EQ(host.size(), 253u + 6u);
  ASSERT_LE(host.size(), FieldOf("Server", "Host").size);
  const std::optional<SupportSettings> s = ParseSettingsBlock(StampedBlock("Server", "Host", host));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->host, host);
}

// A stamped block with bytes overwritten at offset.
std::string With(std::size_t offset, const std::string& bytes) {
  std::string block = StampedBlock();
  Put(block, offset, bytes);
  return block;
}

// Every block the program must not take: it then has no settings at all.
TEST(SettingsBlock, AnythingButAWellFormedStampedBlockIsRefusedWhole) {
  using namespace std::string_literals;
  const std::size_t host = FieldOf("Server", "Host").offset;
  const std::size_t token = FieldOf("Nomik30", "Token").offset;
  const std::size_t digest = FieldOf("OrvanePro", "SHA256").offset;
  const std::size_t size = FieldOf("OrvanePro", "Size").offset;
  std::string format1 = StampedBlock();
  format1[SD_SETTINGS_FORMAT_OFFSET] = 1;
  // The "\0"s literals matter: a plain "\0" would convert to an empty string and Put would
  // overwrite nothing. A NUL at token + 31 cuts the 32-character token to 31, and one at digest +
  // 63 cuts the digest to 63. Filling the host or size field to its last byte leaves no NUL to end
  // the value.
  struct Case {
    const char* name;
    std::string block;
  } cases[] = {
      {"as built", UnstampedBlock()},
      {"empty", ""},
      {"one byte short", StampedBlock().substr(0, SD_SETTINGS_BLOCK_SIZE - 1)},
      {"one byte long", StampedBlock() + '\0'},
      {"magic", With(0, "s")},
      {"the format before Size", format1},
      {"format 3", With(SD_SETTINGS_FORMAT_OFFSET, "\x03")},
      {"format high byte", With(SD_SETTINGS_FORMAT_OFFSET + 3, "\x01")},
      {"state 2", With(SD_SETTINGS_STATE_OFFSET, "\x02")},
      {"state high byte", With(SD_SETTINGS_STATE_OFFSET + 3, "\x01")},
      {"values but state 0", With(SD_SETTINGS_STATE_OFFSET, "\0"s)},
      {"a second value behind the host's NUL", StampedBlock("Server", "Host", "a.example"s + '\0' + "b")},
      {"host running into the next field", With(host, std::string(FieldOf("Server", "Host").size, 'a'))},
      {"short token", With(token + 31, "\0"s)},
      {"no Nomik30 digest", StampedBlock("Nomik30", "SHA256", std::string(64, '\0'))},
      {"short digest", With(digest + 63, "\0"s)},
      {"no OrvanePro size", StampedBlock("OrvanePro", "Size", std::string(16, '\0'))},
      {"a size running to the block's end", With(size, std::string(16, '1'))},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSettingsBlock(c.block), std::nullopt) << c.name;
}

// ---- the table of values ----------------------------------------------------------------

struct ValueRow {
  // verdict is "ok" or the key of a text in ValueTable's messages; line is the row's place in the
  // file, for the failure trace.
  std::string rule, value, verdict;
  int line;
};
struct ValueTable {
  std::map<std::string, std::string> messages;
  std::vector<ValueRow> rows;
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  // getline yields nothing after a final tab, so the last empty field is added by hand: "host\t\t"
  // reads as "host" and "", and this makes it three.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

ValueTable ReadValueTable() {
  std::ifstream in(SD_SETTING_VALUES, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " SD_SETTING_VALUES);
  ValueTable table;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Skipped lines are counted too, so the number matches the one an editor shows.
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() != 3) throw std::runtime_error("line " + std::to_string(number) + ": not three fields");
    // A message row maps a verdict to its text; any other row is a value to try. Messages may
    // stand below the rows that use them, since verdicts are looked up only after the whole file
    // is read.
    if (fields[0] == "message")
      table.messages[fields[1]] = fields[2];
    else
      table.rows.push_back({fields[0], fields[1], fields[2], number});
  }
  return table;
}

// Returns the rule's complaint, or null when the rule accepts the value. A rule name it does not
// know throws rather than passing unchecked.
const char* ProblemOf(const std::string& rule, const std::string& value) {
  if (rule == "host") return HostProblem(value);
  if (rule == "token") return TokenProblem(value);
  if (rule == "sha256") return DigestProblem(value);
  if (rule == "size") return SizeProblem(value);
  throw std::invalid_argument("unknown rule " + rule);
}

TEST(SettingValues, EachRuleGivesTheTablesVerdictInItsWords) {
  const ValueTable table = ReadValueTable();
  // Without a floor on the rows, an empty or cut-off table would pass by checking nothing.
  ASSERT_GE(table.rows.size(), 60u);
  for (const ValueRow& row : table.rows) {
    SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.rule + " \"" + row.value + "\"");
    const char* problem = ProblemOf(row.rule, row.value);
    if (row.verdict == "ok") {
      EXPECT_EQ(problem, nullptr) << problem;
    } else {
      // Both are asserted first because at() throws on an unknown verdict and a std::string cannot
      // be built from null.
      ASSERT_TRUE(table.messages.count(row.verdict)) << "no message " << row.verdict;
      ASSERT_NE(problem, nullptr);
      EXPECT_EQ(std::string(problem), table.messages.at(row.verdict));
    }
  }
}

// The block applies each field's rule: every value of the table in every field of its rule.
TEST(SettingValues, TheBlockTakesAFieldsValueExactlyWhenItsRuleDoes) {
  const ValueTable table = ReadValueTable();
  for (const ValueRow& row : table.rows) {
    for (const Field& field : kFields) {
      // A value longer than its field would spill into the next one and spoil that too. An empty
      // value leaves the field all zeros.
      if (RuleOf(field.key) != row.rule || row.value.size() > field.size) continue;
      SCOPED_TRACE("[" + field.section + "] " + field.key + " \"" + row.value + "\"");
      EXPECT_EQ(ParseSettingsBlock(StampedBlock(field.section, field.key, row.value)).has_value(), row.verdict == "ok");
    }
  }
}

// The largest size is 2147483647, which is 2^31 - 1; one more gives nullopt, and so does zero.
TEST(SettingValues, ASizeReadsAsItsNumber) {
  EXPECT_EQ(ParseSize("1"), 1u);
  EXPECT_EQ(ParseSize("104857600"), 104857600u);
  EXPECT_EQ(ParseSize("2147483647"), 2147483647u);
  EXPECT_EQ(ParseSize("2147483648"), std::nullopt);
  EXPECT_EQ(ParseSize("0"), std::nullopt);
}

}  // namespace
}  // namespace ui
