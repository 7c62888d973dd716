#include "support/radiostandin.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Serves a stand-in K3 radio on a pseudo-terminal until killed: prints the device to open as
// the first line on standard output, then each command received, without its ";", one a line.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption vfoA(QStringLiteral("vfoa"), QStringLiteral("VFO A in Hz."),
                                  QStringLiteral("hz"));
    const QCommandLineOption vfoB(QStringLiteral("vfob"), QStringLiteral("VFO B in Hz."),
                                  QStringLiteral("hz"));
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("Mode digit of the IF answer."),
                                  QStringLiteral("digit"));
    const QCommandLineOption meter(QStringLiteral("meter"), QStringLiteral("S-meter bars of the SM answer."),
                                   QStringLiteral("bars"));
    const QCommandLineOption chunk(QStringLiteral("chunk"),
                                   QStringLiteral("Send answers in pieces of this size."),
                                   QStringLiteral("bytes"));
    const QCommandLineOption refuse(QStringLiteral("refuse"),
                                    QStringLiteral("Answer \"?;\" to this command (\"BW$\"), as a K3 "
                                                   "refuses one it cannot carry out; may be repeated."),
                                    QStringLiteral("command"));
    const QCommandLineOption powerLine(
        QStringLiteral("power-line"),
        QStringLiteral("Start off, with a power-on line (dtr or rts) on a second device, printed as the "
                       "second line."),
        QStringLiteral("line"));
    const QCommandLineOption powerActive(QStringLiteral("power-active"),
                                         QStringLiteral("The power-on line's active level: high or low."),
                                         QStringLiteral("level"), QStringLiteral("high"));
    parser.addOptions({vfoA, vfoB, mode, meter, chunk, refuse, powerLine, powerActive});
    parser.process(app);

    fakes::RadioStandIn radio;
    if (!radio.ok()) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(radio.error()));
        return 1;
    }
    // Numbers go through toLongLong and toInt, so text that does not read as a number sets 0.
    if (parser.isSet(vfoA))
        radio.setFrequencyA(parser.value(vfoA).toLongLong());
    if (parser.isSet(vfoB))
        radio.setFrequencyB(parser.value(vfoB).toLongLong());
    if (parser.isSet(mode))
        radio.setMode(parser.value(mode).toInt());
    if (parser.isSet(meter))
        radio.setMeter(parser.value(meter).toInt());
    // Each --refuse adds one entry; with none, the list is set empty and nothing is refused.
    QList<QByteArray> refused;
    for (const QString &command : parser.values(refuse))
        refused << command.toLatin1();
    radio.setRefused(refused);
    if (parser.isSet(chunk))
        radio.setChunkSize(parser.value(chunk).toInt());
    // Standard output is flushed after each line because, on a pipe, it would otherwise stay in a
    // buffer while the reading test waits for it.
    radio.setOnCommand([](const QByteArray &command) {
        std::printf("%s\n", command.constData());
        std::fflush(stdout);
    });

    const bool withPowerLine = parser.isSet(powerLine);
    // Any line name but "rts" picks DTR, and any level but "low" means active high. Without
    // --power-line the radio is powered from the start; with it, the radio starts off.
    if (withPowerLine && !radio.usePowerLine(parser.value(powerLine) == QLatin1String("rts"),
                                             parser.value(powerActive) != QLatin1String("low"))) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(radio.error()));
        return 1;
    }
    // Power events share standard output with commands, one a line, in the order they happen.
    radio.setOnPowerEvent([](const QByteArray &event) {
        std::printf("%s\n", event.constData());
        std::fflush(stdout);
    });

    // The event loop does not run before app.exec(), so bytes a client writes after reading this
    // line wait in the pseudo-terminal until then.
    std::printf("%s\n", qPrintable(radio.devicePath()));
    if (withPowerLine)
        std::printf("%s\n", qPrintable(radio.powerDevicePath()));
    std::fflush(stdout);
    return app.exec();
}
