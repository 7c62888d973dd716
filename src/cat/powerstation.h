#pragma once

#include "form/powerview.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class Timer;
}
namespace link {
class LinkSender;
}

namespace cat {

// The radio's power as the station knows it: on while it answers CAT, off when the answers stop
// after an off command or do not come to a question, unknown without a VFO port to ask it on.
enum class Power { Unknown, Off, On };
QString powerWord(Power power); // "on", "off", "unknown": the link's words and the field's

// The station's side of switching its radio: the operator's requests from the link, the
// power-on pulse, the off command, and the watch on the radio's answers that makes the state.
class PowerStation {
public:
    struct Operations {
        std::function<QString()> pulse;     // starts the power-on pulse; why not, empty when started
        std::function<bool()> transmitting; // the radio is keyed, or its release has not taken
        std::function<int64_t()> pulseMs;   // how long the pulse lasts
    };

    // A radio that is on answers a question well within this.
    static constexpr int kAnswerMs = 1500;
    // After a power-on pulse "PS;" is asked this often, for at most kOnWaitMs after the pulse.
    static constexpr int kAskEveryMs = 250;
    static constexpr int kOnWaitMs = 10000;
    // After the off command, the radio is asked once this much later: no answer is "off".
    static constexpr int kOffCheckMs = 500;
    // While nothing else asks the radio, it is asked this often, so the state stays true.
    static constexpr int kIdleCheckMs = 10000;

    PowerStation(const form::PowerView &form, link::LinkSender &sender, Operations ops);
    ~PowerStation();
    PowerStation(const PowerStation &) = delete;
    PowerStation &operator=(const PowerStation &) = delete;

    // kPowerOn, kPowerOff or kPowerAsk from the link.
    void request(const QString &message);
    void switchOn();
    void switchOff();
    // The radio said something: it is on. Returns the answer less those to the station's own
    // questions, which no operator asked for.
    QString answered(const QString &answer);
    // CAT text went to the radio: a question in it makes an answer due.
    void sentToRadio(const QString &cat);
    // A new connection or the end of one: its operator has not asked about power yet.
    void connectionChanged();
    // After start-up, a menu or a port change: the watch runs at a station with a VFO port.
    void apply();

    Power power() const { return m_power; }

private:
    bool canAsk() const;
    void ask();
    void asked();
    void noAnswer();
    void reschedule();
    void setPower(Power power);
    void tell(const QString &message);
    void refuse(const QString &why);
    void show();

    form::PowerView m_form;
    link::LinkSender &m_sender;
    Operations m_ops;
    Power m_power = Power::Unknown;
    bool m_peerAsked = false;  // this connection's operator speaks of power
    int64_t m_answerDue = -1;  // a question waits for its answer until then
    int64_t m_onUntil = -1;    // after a power-on pulse, asked again until then
    int64_t m_offCheckAt = -1; // after the off command, asked once then
    int m_ownQuestions = 0;    // "PS;" asked by the station and not answered yet
    int64_t m_lastHeard = -1;  // the radio's last answer, or the last question
    std::unique_ptr<platform::Timer> m_tick;
};

} // namespace cat
