/*
 * Converts the form's twip placements to pixel rectangles and chooses fonts by trying sizes from
 * largest to smallest until the form's fixed text fits. chooseFonts drives both searches.
 * uiFontFits measures every label, and every button caption after wrapping, with a candidate font.
 * vfoFontFits measures the widest frequency text against the first frequency box. The first size
 * that passes wins, and the smallest size is kept when none does; the menu and "A"/"B" fonts take
 * fixed sizes.
 */
#include "gui/formgeometry.h"

#include "form/frmquenlar.h"

#include <QStringList>
#include <QtMath>

namespace gui {

using namespace form;

namespace {

constexpr double kTwipsPerPixel = frmQuenlar::kTwipsPerPixel;

// Sizes in pixels at 96 dots per inch: 9 pt for the window and its menus, 18 pt for the
// frequencies, 15.75 pt for "A" and "B"; smaller ones are tried when the installed fonts run wide.
constexpr int kUiLargest = 12, kUiSmallest = 9;
constexpr int kMenuSize = 12;
constexpr int kVfoLargest = 24, kVfoSmallest = 14;
constexpr int kVfoLabelSize = 21;

// Frame and padding a frequency display keeps around its text.
constexpr int kVfoFrame = 3;

int shownWidth(const QFontMetrics &metrics, const QString &text)
{
    // With TextShowMnemonic the "&" of an access key is not counted, so "&Tune" measures as
    // "Tune".
    return metrics.size(Qt::TextShowMnemonic, text).width();
}

bool uiFontFits(const QFont &font, const frmQuenlar &form)
{
    const QFontMetrics metrics(font);
    for (const TextControl *label : form.labels()) {
        const QRect r = FormGeometry::pixels(label->placement());
        // A label's text must fit on one line, and the font's line height must fit the label's
        // height.
        if (shownWidth(metrics, label->designText()) > r.width() || metrics.height() > r.height())
            return false;
    }
    for (const Button *button : form.buttons()) {
        const QRect room = FormGeometry::buttonTextRoom(FormGeometry::pixels(button->placement()));
        // Captions are wrapped to the room first, so only a single over-long word or too many
        // lines can fail.
        const QString text = FormGeometry::wrapCaption(button->caption(), metrics, room.width());
        const QSize size = metrics.size(Qt::TextShowMnemonic, text);
        if (size.width() > room.width() || size.height() > room.height())
            return false;
    }
    return true;
}

bool vfoFontFits(const QFont &font, const QRect &box)
{
    const QFontMetrics metrics(font);
    // The frame is taken off each side, so a 100 x 30 box leaves 94 x 24.
    const QRect room = box.adjusted(kVfoFrame, kVfoFrame, -kVfoFrame, -kVfoFrame);
    return metrics.horizontalAdvance(QString::fromLatin1(FormGeometry::kWidestFrequency)) <= room.width() &&
           metrics.tightBoundingRect(QStringLiteral("0123456789")).height() <= room.height() - 4;
}

} // namespace

QRect FormGeometry::pixels(const Placement &at)
{
    // Edges are rounded rather than the width: left 20 and width 20 twips at 15 twips per pixel
    // give left 1 and right 3, so width 2, where rounding 20 / 15 alone gives 1.
    const int left = qRound(at.left / kTwipsPerPixel);
    const int top = qRound(at.top / kTwipsPerPixel);
    const int right = qRound((at.left + at.width) / kTwipsPerPixel);
    const int bottom = qRound((at.top + at.height) / kTwipsPerPixel);
    return QRect(left, top, right - left, bottom - top);
}

QString FormGeometry::wrapCaption(const QString &caption, const QFontMetrics &metrics, int width)
{
    QStringList lines;
    QString line;
    // SkipEmptyParts drops doubled, leading and trailing blanks, and an empty caption yields a
    // single empty line.
    for (const QString &word : caption.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // The first word of a line is never moved, so a word wider than width stays alone on an
        // over-wide line.
        if (!line.isEmpty() && shownWidth(metrics, longer) > width) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    lines << line;
    return lines.join(QLatin1Char('\n'));
}

QRect FormGeometry::buttonTextRoom(const QRect &button)
{
    // In the button's own coordinates: an 80 x 30 button leaves 74 x 26 at (3, 2).
    return QRect(QPoint(0, 0), button.size()).adjusted(3, 2, -3, -2);
}

QFont FormGeometry::sansFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

FormGeometry::Fonts FormGeometry::chooseFonts(const frmQuenlar &form)
{
    Fonts fonts;
    // Fallback if no size from largest to smallest fits.
    fonts.ui = sansFont(kUiSmallest);
    for (int size = kUiLargest; size >= kUiSmallest; --size) {
        const QFont candidate = sansFont(size);
        if (uiFontFits(candidate, form)) {
            fonts.ui = candidate;
            break;
        }
    }
    // Only txtVFOA's box is measured, and the chosen font serves both frequency displays.
    const QRect box = pixels(form.txtVFOA.placement());
    fonts.vfo = sansFont(kVfoSmallest, true);
    for (int size = kVfoLargest; size >= kVfoSmallest; --size) {
        const QFont candidate = sansFont(size, true);
        if (vfoFontFits(candidate, box)) {
            fonts.vfo = candidate;
            break;
        }
    }
    fonts.vfoLabel = sansFont(kVfoLabelSize);
    fonts.menu = sansFont(kMenuSize);
    return fonts;
}

} // namespace gui
