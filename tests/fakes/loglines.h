/*
 * Captures Qt log output while one object lives. It installs a message handler that keeps lines as
 * "category: text", for all categories or only those given, and restores the previous handler when
 * the object is destroyed. The lists are static because a Qt handler is a plain function, and each
 * new LogLines clears the earlier lines.
 */
#pragma once

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

namespace fakes {

// The program's log lines while alive, as "category: text", every category or those given.
class LogLines {
public:
    explicit LogLines(QStringList categories = {})
    {
        s_categories = std::move(categories);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&handler);
    }
    ~LogLines() { qInstallMessageHandler(s_previous); }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    const QStringList &lines() const { return s_lines; }
    bool has(const QString &line) const { return s_lines.contains(line); }
    // The lines of one category that hold part.
    QStringList of(const QString &category, const QString &part = QString()) const
    {
        // The category is anchored at the start and both parts are escaped. For example,
        // of("link", "PTT") matches "link: sent PTT on" but not "mylink: PTT".
        return s_lines.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(category) +
                                                 QStringLiteral(": .*") + QRegularExpression::escape(part)));
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        // A message with no category is kept under an empty name, as ": text".
        const QString category = QLatin1String(context.category ? context.category : "");
        if (s_categories.isEmpty() || s_categories.contains(category))
            s_lines << category + QStringLiteral(": ") + text;
    }
    static inline QStringList s_categories;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace fakes
