// A settings file edited by hand with a number that does not read: the program starts on the
// key's default, names the line, keeps it, and a frozen operator's station is released in time.
#include "e2e/twoends.h"

#include <chrono>
#include <fstream>
#include <sstream>

namespace e2e {
namespace {

constexpr int kFrozenReleaseBoundMs = 1500;

struct BadLine {
    const char *name; // the test's name
    bool atOperator;
    const char *key, *value, *used;
};

const BadLine kBadLines[] = {
    {"timeout_abc", false, "timeout", "abc", "30000"},
    {"timeout_empty", false, "timeout", "", "30000"},
    {"timeout_negative", false, "timeout", "-5", "30000"},
    {"timeout_huge", false, "timeout", "99999999999", "30000"},
    {"hbtxint", false, "hbtxint", "99999", "5000"},
    {"hbrxint", false, "hbrxint", "abc", "6000"},
    {"hbmaximum", false, "hbmaximum", "-1", "5"},
    {"debouncetime", true, "debouncetime", "x", "10"},
    {"polltime", true, "polltime", "", "1000"},
    {"pttkeepalive", false, "pttkeepalive", "5.5", "250"},
    {"pttdeadman", false, "pttdeadman", "99999999", "1000"},
    {"tcpport", false, "TCP Port", "80", "9877"},
    {"rigctlport", true, "rigctlport", "45x", "4532"},
    {"dtrptt", false, "DTRPTT", "2", "0"},
    {"securelink", false, "securelink", "yes", "0"},
};

// Puts "key=value" in place of the key's line in [settings], as a hand edit does; its line number.
int editLine(const std::string &file, const std::string &key, const std::string &value)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const auto fold = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    bool inSettings = false;
    size_t at = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i][0] == '[')
            inSettings = fold(lines[i]) == "[settings]";
        else if (inSettings && fold(lines[i].substr(0, lines[i].find('='))) == fold(key))
            at = i;
    }
    if (at == lines.size())
        return 0;
    lines[at] = key + "=" + value;
    std::ofstream out(file, std::ios::trunc);
    for (const std::string &line : lines)
        out << line << '\n';
    return static_cast<int>(at) + 1;
}

class BadSettingLine : public TwoProcesses {
protected:
    const BadLine &bad() const
    {
        for (const BadLine &b : kBadLines)
            if (std::string(b.name) == GetParam().name)
                return b;
        throw std::logic_error("no such case");
    }
};

TEST_P(BadSettingLine, TheProgramStartsOnTheDefaultNamesTheLineAndAFrozenOperatorIsReleasedInTime)
{
    const BadLine &b = bad();
    // The station listens on its second port, so that a bad first one is read and not used; every
    // key the test edits is written first, so that the edit replaces a line as a user's would.
    std::vector<Setting> operatorExtra,
        stationExtra{{"settings", "netport", "2"}, {"settings", "TCP Port 2", m_port}};
    (b.atOperator ? operatorExtra : stationExtra).push_back({"settings", b.key, b.used});
    ASSERT_NO_FATAL_FAILURE(configure(operatorExtra, stationExtra));
    OstrelEnd &edited = b.atOperator ? m_op : m_st;
    const int line = editLine(edited.settingsFile(), b.key, b.value);
    ASSERT_GT(line, 0) << b.key << " is not in " << edited.settingsFile();

    ASSERT_TRUE(server().start(m_env));
    ASSERT_TRUE(server().waitStatus("listening on port " + m_port, 0, nullptr, kStartMs));
    ASSERT_NO_FATAL_FAILURE(connectClient());
    const std::string named =
        edited.settingsFile() + ":" + std::to_string(line) + ": " + b.key + " \"" + b.value + "\" is not ";
    const std::string used = ": " + std::string(b.used) + " is used";
    EXPECT_TRUE(edited.waitFor(
        [&](const std::string &l) {
            return l.find(named) != std::string::npos && l.size() >= used.size() &&
                   l.compare(l.size() - used.size(), used.size(), used) == 0;
        },
        named + "..." + used));
    EXPECT_TRUE(edited.trouble().empty()) << ::testing::PrintToString(edited.trouble());
    std::ifstream file(edited.settingsFile());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("\n" + std::string(b.key) + "=" + b.value + "\n"), std::string::npos)
        << "the line was not kept as the user wrote it";

    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    Child::waitFor([] { return false; }, 600); // a few keep-alives: the station knows they come
    ASSERT_TRUE(stationKeyed());
    m_op.process().signal(SIGSTOP);
    const auto frozen = std::chrono::steady_clock::now();
    const bool dropped = Child::waitFor([&] { return !stationKeyed(); }, 5 * kFrozenReleaseBoundMs);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frozen).count();
    m_op.process().signal(SIGCONT);
    ASSERT_TRUE(dropped) << "the station still transmits for an operator frozen " << ms << " ms";
    EXPECT_LE(ms, kFrozenReleaseBoundMs);
}

std::vector<Roles> badLineCases()
{
    std::vector<Roles> cases;
    for (const BadLine &b : kBadLines)
        cases.push_back(Roles{b.name, false});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Lines, BadSettingLine, ::testing::ValuesIn(badLineCases()),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace e2e
