// The radio's CAT answers as the VFO port delivers them, in chunks the input chooses, then the
// display update on every assembled answer and on the raw text.

#include "fakes/programrig.h"
#include "fuzzinput.h"

#include <QLoggingCategory>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const QString kIncomplete = QStringLiteral("incomplete");
// Built before the first input, so that start-up, with its settings saves, is timed with none.
std::unique_ptr<fakes::ProgramRig> rig;

void fail(const char *what, const QString &expected, const QString &got)
{
    std::fprintf(stderr, "%s\nexpected: %s\ngot:      %s\n", what, qPrintable(expected), qPrintable(got));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ostrel.*=false"));
    rig = std::make_unique<fakes::ProgramRig>(fakes::ProgramRig::Settings{{"mode", "0"}, {"netmode", "0"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    form::frmQuenlar &form = rig->form();
    cat::CatDisplay &display = rig->program().catDisplay();

    fuzz::FuzzInput input(data, size);
    const uint8_t flags = input.byte();
    form.rttyoffset = (flags & 1) ? QStringLiteral("1") : QStringLiteral("0");
    form.rttyoffsetvalue = input.latin1(input.byte() % 16);
    const QStringList chunks = input.restInPieces(7);

    // Whatever comes, the answers handed out and the text still held are the chunks joined,
    // as long as no run without ";" outgrows what is held.
    QString given, sent, run;
    bool dropped = false;
    for (const QString &chunk : chunks) {
        sent += chunk;
        run += chunk;
        const qsizetype semi = run.lastIndexOf(QLatin1Char(';'));
        if (semi >= 0)
            run = run.mid(semi + 1);
        dropped = dropped || run.size() > cat::CatDisplay::kMaxHeld;
        const QString answer = display.parsecat(chunk);
        if (answer != kIncomplete) {
            if (!answer.endsWith(QLatin1Char(';')))
                fail("an answer does not end with \";\"", QStringLiteral(";"), answer);
            given += answer;
            display.update(answer);
        }
    }
    // A closing ";" hands out what is held, so the next input starts with nothing.
    const QString last = display.parsecat(QStringLiteral(";"));
    given += last;
    if (!dropped && given != sent + QLatin1Char(';'))
        fail("parsecat lost or added text", sent + QLatin1Char(';'), given);
    display.update(chunks.join(QString()));
    return 0;
}
