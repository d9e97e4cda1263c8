// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "support/TestSupport.h"
#include "ui/WidgetPrompts.h"

#include <QApplication>

// The window tests' main: the same as PENDREL_TEST_MAIN, on a QApplication, with the keys
// held down taken from TestPrompts().m_modifiers.
#define PENDREL_UI_TEST_MAIN(TestClass)                                                            \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        PrepareTestEnvironment();                                                                  \
        QApplication app(argc, argv);                                                              \
        SetKeyboardModifiersSource([] { return TestPrompts().m_modifiers; });                      \
        TestClass test;                                                                            \
        return RunPendrelTest(argc, argv, &test);                                                  \
    }
