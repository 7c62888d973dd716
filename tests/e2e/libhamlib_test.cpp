// The real libhamlib (NET rigctl, rig model 2, as loggers and digital-mode programs link it)
// on the operator's rig control server, through the link to the stand-in K3; and the same calls
// against rigctld's dummy rig in the same run, where that rig has them.

#include "e2e/twoends.h"

#ifdef OSTREL_HAVE_HAMLIB
#include <hamlib/rig.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using e2e::Child;
using e2e::Roles;
using e2e::TwoProcesses;

#ifdef OSTREL_HAVE_HAMLIB

// One libhamlib connection to a rigctld-protocol server on this computer.
class HamlibRig {
public:
    explicit HamlibRig(int port)
    {
        rig_set_debug(RIG_DEBUG_NONE);
        m_rig = rig_init(RIG_MODEL_NETRIGCTL);
        const std::string where = "127.0.0.1:" + std::to_string(port);
        if (m_rig)
            rig_set_conf(m_rig, rig_token_lookup(m_rig, "rig_pathname"), where.c_str());
    }
    // rig_close only after a successful open; rig_cleanup whenever rig_init gave a handle.
    ~HamlibRig()
    {
        if (m_opened)
            rig_close(m_rig);
        if (m_rig)
            rig_cleanup(m_rig);
    }
    // Copies are deleted because two copies would close and clean up the same RIG twice.
    HamlibRig(const HamlibRig &) = delete;
    HamlibRig &operator=(const HamlibRig &) = delete;

    // Opens, trying again while the server is not listening yet; the result of the last try.
    int open(int ms)
    {
        int result = -RIG_EINVAL;
        if (!m_rig)
            return result;
        // waitFor calls the lambda again until it returns true or ms pass, so rig_open is retried;
        // result holds the code of the last try.
        Child::waitFor(
            [&] {
                result = rig_open(m_rig);
                return result == RIG_OK;
            },
            ms);
        // m_opened decides whether the destructor calls rig_close.
        m_opened = result == RIG_OK;
        // Every read goes to the server: libhamlib would answer one after a set from its cache.
        if (m_opened)
            rig_set_cache_timeout_ms(m_rig, HAMLIB_CACHE_ALL, 0);
        return result;
    }
    // Both give the raw handle; this object keeps ownership of it.
    RIG *operator->() const { return m_rig; }
    RIG *get() const { return m_rig; }

private:
    RIG *m_rig = nullptr;
    bool m_opened = false;
};

// Each call of the issue set, then read back, as "name" -> "value read" or "error N".
using Readings = std::map<std::string, std::string>;

// Keeps the raw return code, so "error -k" for a code of -k, which tells a refusal apart from a
// timeout in the map comparison.
std::string orError(int result, const std::string &value)
{
    return result == RIG_OK ? value : "error " + std::to_string(result);
}

// Each set is followed by its read. A failed set stores the set's own code and skips the read, so
// one Readings map shows everything and two backends compare with a single ==.
Readings setAndReadBack(RIG *rig)
{
    Readings r;
    auto mode = [&](const char *name, rmode_t m, pbwidth_t width) {
        const int set = rig_set_mode(rig, RIG_VFO_CURR, m, width);
        rmode_t got = RIG_MODE_NONE;
        pbwidth_t gotWidth = 0;
        const int read = set == RIG_OK ? rig_get_mode(rig, RIG_VFO_CURR, &got, &gotWidth) : set;
        r[name] = orError(read, std::string(rig_strrmode(got)) + " " + std::to_string(gotWidth));
    };
    mode("mode USB 2400", RIG_MODE_USB, 2400);
    mode("mode CW 500", RIG_MODE_CW, 500);
    mode("mode LSB 1800", RIG_MODE_LSB, 1800);

    // Formatting with %.3f takes up float rounding, so 0.5f set and read back as 0.4999 or 0.5001
    // still reads "0.500" on either backend.
    const std::pair<const char *, float> floats[] = {
        {"RFPOWER", 0.5f}, {"AF", 0.4f}, {"RF", 0.8f}, {"MICGAIN", 0.5f}};
    for (const auto &[name, value] : floats) {
        const setting_t level = rig_parse_level(name);
        value_t v{};
        v.f = value;
        const int set = rig_set_level(rig, RIG_VFO_CURR, level, v);
        value_t got{};
        const int read = set == RIG_OK ? rig_get_level(rig, RIG_VFO_CURR, level, &got) : set;
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", read == RIG_OK ? got.f : 0.0f);
        r[std::string("level ") + name] = orError(read, text);
    }
    value_t speed{};
    speed.i = 25;
    // KEYSPD is an integer level and travels in v.i, not v.f: 25 reads back as "25".
    int set = rig_set_level(rig, RIG_VFO_CURR, RIG_LEVEL_KEYSPD, speed);
    value_t gotSpeed{};
    int read = set == RIG_OK ? rig_get_level(rig, RIG_VFO_CURR, RIG_LEVEL_KEYSPD, &gotSpeed) : set;
    r["level KEYSPD"] = orError(read, std::to_string(gotSpeed.i));

    // Each function is turned on and then off, six entries in all; the off read shows that the
    // second set arrived rather than an on left over from before.
    for (const char *name : {"NB", "VOX", "LOCK"}) {
        const setting_t func = rig_parse_func(name);
        for (int status : {1, 0}) {
            set = rig_set_func(rig, RIG_VFO_CURR, func, status);
            int got = -1;
            read = set == RIG_OK ? rig_get_func(rig, RIG_VFO_CURR, func, &got) : set;
            r[std::string("func ") + name + " " + std::to_string(status)] =
                orError(read, std::to_string(got));
        }
    }

    // got starts at 12345, so a read that reports RIG_OK without writing the value shows as
    // "12345" rather than passing.
    auto offset = [&](const char *name, bool xit, shortfreq_t hz) {
        set = xit ? rig_set_xit(rig, RIG_VFO_CURR, hz) : rig_set_rit(rig, RIG_VFO_CURR, hz);
        shortfreq_t got = 12345;
        read = set == RIG_OK
                   ? (xit ? rig_get_xit(rig, RIG_VFO_CURR, &got) : rig_get_rit(rig, RIG_VFO_CURR, &got))
                   : set;
        r[name] = orError(read, std::to_string(got));
    };
    offset("rit 500", false, 500);
    offset("rit 0", false, 0);
    offset("xit -300", true, -300);
    offset("xit 0", true, 0);
    offset("rit -1200", false, -1200);
    return r;
}

class LibHamlibThroughTheLink : public TwoProcesses {
protected:
    void SetUp() override
    {
        // A K3 that refuses the sub receiver's filter command, as one does a command it cannot
        // carry out.
        m_radioArgs = {"--refuse", "BW$"};
        TwoProcesses::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_rigctlPort = e2e::freePort();
        ASSERT_NE(m_rigctlPort, 0);
        ASSERT_NO_FATAL_FAILURE(connect({{"settings", "rigctlport", std::to_string(m_rigctlPort)}}));
        ASSERT_TRUE(m_op.waitStatus("Hamlib rig control server listening on 127.0.0.1:" +
                                    std::to_string(m_rigctlPort)));
    }

    int m_rigctlPort = 0;
};

// The whole hamlib path is checked in this order: capabilities, set and read-back, the K3 commands
// that reached the radio, a mode change with no width, a refused command, then the same calls
// against rigctld's dummy rig.
TEST_P(LibHamlibThroughTheLink, EveryCallIsReadBackAfterItsSetAsFromRigctldsDummyAndARefusalComesAtOnce)
{
    HamlibRig ours(m_rigctlPort);
    ASSERT_EQ(ours.open(e2e::kWaitMs), RIG_OK);
    // \dump_state announces what is served, so libhamlib lets the calls through.
    for (const char *level : {"RFPOWER", "AF", "RF", "MICGAIN", "KEYSPD"}) {
        EXPECT_TRUE(rig_has_get_level(ours.get(), rig_parse_level(level))) << level;
        EXPECT_TRUE(rig_has_set_level(ours.get(), rig_parse_level(level))) << level;
    }
    // STRENGTH is read-only, so it must not be announced as settable.
    EXPECT_FALSE(rig_has_set_level(ours.get(), RIG_LEVEL_STRENGTH));
    for (const char *func : {"NB", "VOX", "LOCK"})
        EXPECT_TRUE(rig_has_get_func(ours.get(), rig_parse_func(func)) &&
                    rig_has_set_func(ours.get(), rig_parse_func(func)))
            << func;

    const Readings got = setAndReadBack(ours.get());
    const Readings expected = {
        {"mode USB 2400", "USB 2400"},
        {"mode CW 500", "CW 500"},
        {"mode LSB 1800", "LSB 1800"},
        {"level RFPOWER", "0.500"},
        {"level AF", "0.400"},
        {"level RF", "0.800"},
        {"level MICGAIN", "0.500"},
        {"level KEYSPD", "25"},
        {"func NB 1", "1"},
        {"func NB 0", "0"},
        {"func VOX 1", "1"},
        {"func VOX 0", "0"},
        {"func LOCK 1", "1"},
        {"func LOCK 0", "0"},
        {"rit 500", "500"},
        {"rit 0", "0"},
        {"xit -300", "-300"},
        {"xit 0", "0"},
        {"rit -1200", "-1200"},
    };
    EXPECT_EQ(got, expected);
    // Each command must appear in the radio's output within kSettleMs, searched from the second
    // line on.
    for (const std::string command : {"BW0240", "PC050", "AG100", "RG200", "MG030", "KS025", "NB1", "VX1",
                                      "LK1", "RO+0500", "RT1", "RO-0300", "XT1", "XT0"})
        EXPECT_TRUE(Child::waitFor(
            [&] {
                const std::vector<std::string> &radio = m_radio->out();
                return std::find(radio.begin() + 1, radio.end(), command) != radio.end();
            },
            e2e::kSettleMs))
            << "the radio never got " << command << ";";

    // The mode alone keeps the filter the radio has for it.
    ASSERT_EQ(rig_set_mode(ours.get(), RIG_VFO_CURR, RIG_MODE_USB, RIG_PASSBAND_NOCHANGE), RIG_OK);
    // The last set left LSB at 1800; USB with RIG_PASSBAND_NOCHANGE reads 2400, the width from the
    // first USB set.
    rmode_t mode = RIG_MODE_NONE;
    pbwidth_t width = 0;
    ASSERT_EQ(rig_get_mode(ours.get(), RIG_VFO_CURR, &mode, &width), RIG_OK);
    EXPECT_EQ(mode, RIG_MODE_USB);
    EXPECT_EQ(width, 2400);

    // The radio refuses BW$: the read of VFO B's mode and filter hears so at once.
    const auto before = std::chrono::steady_clock::now();
    // Reading split mode needs the BW query that the radio refuses. The error must come back as
    // -RIG_ERJCTED in under 100 ms, not after a timeout.
    const int refused = rig_get_split_mode(ours.get(), RIG_VFO_CURR, &mode, &width);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
            .count();
    EXPECT_EQ(refused, -RIG_ERJCTED);
    EXPECT_LT(ms, 100);
    freq_t hz = 0;
    EXPECT_EQ(rig_get_freq(ours.get(), RIG_VFO_CURR, &hz), RIG_OK) << "the session goes on";
    EXPECT_EQ(hz, 14074000);

    // rigctld's dummy rig, the same calls: the same answers, where it has them.
    const int dummyPort = e2e::freePort();
    ASSERT_NE(dummyPort, 0);
    // -m 1 picks rigctld's dummy model, -T the address and -t the port.
    Child rigctld("rigctld", {"-m", "1", "-T", "127.0.0.1", "-t", std::to_string(dummyPort)},
                  e2e::environmentWith({}));
    OSTREL_REQUIRE(rigctld.started(), "rigctld did not start: it comes with Debian's libhamlib-utils, which "
                                      "scripts/install-deps installs");
    HamlibRig dummy(dummyPort);
    ASSERT_EQ(dummy.open(e2e::kWaitMs), RIG_OK);
    // The dummy has to give exactly the map ours gave, error entries included.
    EXPECT_EQ(setAndReadBack(dummy.get()), got);
    expectHealthy(m_op);
    expectHealthy(m_st);
}

#else

// Without libhamlib the test keeps the same name, so it still appears in the list and reports what
// it needs.
class LibHamlibThroughTheLink : public TwoProcesses {};

TEST_P(LibHamlibThroughTheLink, EveryCallIsReadBackAfterItsSetAsFromRigctldsDummyAndARefusalComesAtOnce)
{
    OSTREL_REQUIRE(false, "built without libhamlib: Debian's libhamlib-dev, which scripts/install-deps "
                          "installs, then run cmake again");
}

#endif

// One role only, the operator connecting to the station; the role's name becomes the test's
// suffix.
INSTANTIATE_TEST_SUITE_P(Roles, LibHamlibThroughTheLink,
                         ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
