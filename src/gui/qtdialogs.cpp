#include "gui/qtdialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

namespace gui {

namespace {

QMessageBox::Icon boxIcon(platform::Dialogs::Icon icon)
{
    switch (icon) {
    case platform::Dialogs::Icon::Information:
        return QMessageBox::Information;
    case platform::Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case platform::Dialogs::Icon::Critical:
        return QMessageBox::Critical;
    case platform::Dialogs::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QtDialogs::QtDialogs(QObject *parent) : QObject(parent) {}

void QtDialogs::message(const QString &text, const QString &title, Icon icon)
{
    if (icon == Icon::Critical) {
        critical(text, title);
        return;
    }
    const QString key = title + QChar(0) + text;
    if (m_onScreen.contains(key))
        return;
    m_onScreen.insert(key);
    // Made from the loop, after the handler that reports: a socket or serial handler never
    // returns with a box half built under it. Context `this`: dropped if the dialogs go first.
    QMetaObject::invokeMethod(
        this, [this, key, text, title, icon] { openBox(key, text, title, icon); }, Qt::QueuedConnection);
}

void QtDialogs::critical(const QString &text, const QString &title)
{
    // A radio that may still transmit is told in one box that stays readable, with the latest
    // word: a far end repeating its refusal must not bury the window under boxes.
    if (const QPointer<QMessageBox> box = m_criticalBoxes.value(title)) {
        QMetaObject::invokeMethod(
            this,
            [box, text] {
                if (box)
                    box->setText(text);
            },
            Qt::QueuedConnection);
        return;
    }
    const bool queued = m_criticalPending.contains(title);
    m_criticalPending.insert(title, text);
    if (queued)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, title] {
            const QString newest = m_criticalPending.take(title);
            QMessageBox *box = openBox(QString(), newest, title, Icon::Critical);
            m_criticalBoxes.insert(title, box);
            // Closed is gone: the next notice opens a box of its own.
            connect(box, &QDialog::finished, this, [this, title] { m_criticalBoxes.remove(title); });
        },
        Qt::QueuedConnection);
}

QMessageBox *QtDialogs::openBox(const QString &key, const QString &text, const QString &title, Icon icon)
{
    auto *box = new QMessageBox(boxIcon(icon), title, text, QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    // Context `this`: the connection dies with the dialogs object if a box outlives it.
    connect(box, &QDialog::finished, this, [this, key] { m_onScreen.remove(key); });
    connect(box, &QObject::destroyed, this, [this, key] { m_onScreen.remove(key); });
    // open(), not exec(): a notice on screen must not hold up the handler that showed it.
    box->open();
    return box;
}

QString QtDialogs::input(const QString &prompt, const QString &title, const QString &defaultAnswer)
{
    bool ok = false;
    const QString answer =
        QInputDialog::getText(m_window, title, prompt, QLineEdit::Normal, defaultAnswer, &ok);
    return ok ? answer : QString();
}

std::optional<QString> QtDialogs::secret(const QString &prompt, const QString &title)
{
    QInputDialog dialog(m_window);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    // What the prompt offers (a key made for the user) can be selected and copied.
    for (QLabel *label : dialog.findChildren<QLabel *>())
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

int QtDialogs::choose(const QString &prompt, const QString &title, const QStringList &items, int current)
{
    if (items.isEmpty())
        return -1;
    QInputDialog dialog(m_window);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(items.value(current, items.first()));
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return items.indexOf(dialog.textValue());
}

QString QtDialogs::openFile(const QString &title, const QString &initialDir, const QString &filter)
{
    return QFileDialog::getOpenFileName(m_window, title, initialDir, qtFilter(filter));
}

QString QtDialogs::qtFilter(const QString &filter)
{
    if (!filter.contains(QLatin1Char('|')))
        return filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const int paren = description.indexOf(QLatin1Char('('));
        if (paren >= 0)
            description.truncate(paren);
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // "*.*" means every file there; to Qt it would mean only names with a dot.
        for (QString &p : patterns)
            p = p.trimmed() == QLatin1String("*.*") ? QStringLiteral("*") : p.trimmed();
        // Qt reads the patterns from the parentheses of the description.
        filters << description.trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

} // namespace gui
