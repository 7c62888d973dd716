#include "app/linkkeys.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace app {

namespace {

constexpr char kAlphabet[] = "23456789abcdefghijkmnpqrstuvwxyz";
constexpr int kGroups = 7;
constexpr int kGroupLength = 4;
constexpr int kMinimumLength = kStrongLinkKeyLength;

} // namespace

QString generateLinkKey()
{
    static_assert(sizeof kAlphabet - 1 == 32, "five bits a character");
    // The system generator draws from the kernel's; bounded() is without bias.
    QRandomGenerator *random = QRandomGenerator::system();
    QString key;
    for (int g = 0; g < kGroups; ++g) {
        if (g > 0)
            key += QLatin1Char('-');
        for (int i = 0; i < kGroupLength; ++i)
            key += QLatin1Char(kAlphabet[random->bounded(int(sizeof kAlphabet - 1))]);
    }
    return key;
}

std::optional<QString> weakLinkKey(const QString &key)
{
    if (key.size() < kMinimumLength)
        return QStringLiteral("it is shorter than %1 characters").arg(kMinimumLength);
    if (key.count(key.front()) == key.size())
        return QStringLiteral("it is one character repeated");
    // One run of letters with at most digits and signs around it: a word and a number, among
    // the first guesses of any dictionary attack.
    static const QRegularExpression wordWithDigits(QStringLiteral("^[^\\p{L}]*\\p{L}+[^\\p{L}]*$"));
    if (wordWithDigits.match(key).hasMatch())
        return QStringLiteral("it is one word with only digits or signs around it");
    return std::nullopt;
}

} // namespace app
