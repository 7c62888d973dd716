#include "link/wireformat.h"

namespace securelink {

namespace {

const QString kPrefix = QStringLiteral("U2FsdGVkX1");
constexpr int kShortestSealed = 24; // "Salted__" and the salt alone

bool isBase64(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/';
}

// The length of the longest tail of data[from..] that is a proper beginning of word.
int partialTail(const QString &data, int from, const QString &word)
{
    for (int k = std::min<int>(word.size() - 1, data.size() - from); k > 0; --k)
        if (QStringView(data).right(k) == QStringView(word).left(k))
            return k;
    return 0;
}

} // namespace

Arrival readArrival(const QString &data, const QString &heartbeat)
{
    Arrival out;
    const int n = data.size();
    int i = 0;
    // The next heartbeat is searched for again only once reading has passed it: searched from
    // every text, a stream of texts without one would be read over once per text.
    int h = heartbeat.isEmpty() ? -1 : data.indexOf(heartbeat);
    while (i < n) {
        const int p = data.indexOf(kPrefix, i);
        if (h >= 0 && h < i)
            h = data.indexOf(heartbeat, i);
        if (h >= 0 && (p < 0 || h < p)) {
            out.heartbeat = true;
            i = h + heartbeat.size();
            continue;
        }
        if (p < 0) {
            const int keep = std::max(partialTail(data, i, kPrefix),
                                      heartbeat.isEmpty() ? 0 : partialTail(data, i, heartbeat));
            out.rest = data.right(keep);
            break;
        }
        // The text runs over Base64 characters, up to its padding or the next prefix.
        const int next = data.indexOf(kPrefix, p + kPrefix.size());
        const int limit = next < 0 ? n : next;
        int j = p + kPrefix.size();
        while (j < limit && isBase64(data[j]))
            ++j;
        for (int pad = 0; pad < 2 && j < limit && data[j] == QLatin1Char('='); ++pad)
            ++j;
        if (j == n) {
            // Cut by the end of the data: keep it for the next arrival, which joins it and reads
            // it again. An unpadded text of whole groups reads as whole now, but may go on.
            const int whole = j - p;
            if (whole % 4 == 0 && whole >= kShortestSealed) {
                out.sealed << data.mid(p, whole);
                out.lastMayContinue = data[n - 1] != QLatin1Char('=');
            } else {
                out.rest = data.mid(p);
            }
            break;
        }
        out.sealed << data.mid(p, j - p);
        i = j;
    }
    return out;
}

} // namespace securelink
