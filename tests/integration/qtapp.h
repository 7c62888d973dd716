#pragma once

#include <QApplication>
#include <QtGlobal>

// Creates the one application object the Qt tests need, on the offscreen platform unless the
// environment chose another. Safe to call from every fixture.
inline void ensureQtApp()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ostrel_integration_tests";
    static char *argv[] = {name, nullptr};
    // Never destroyed: tearing it down among static destructors races Qt's own clean-up.
    new QApplication(argc, argv);
}

// For a fixture whose members are widgets: the application object must exist before the first.
struct QtAppFirst {
    QtAppFirst() { ensureQtApp(); }
};
