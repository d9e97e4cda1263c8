#pragma once

#include "support/TestSupport.h"

#include <QApplication>

// The window tests' main: the same as PENDREL_TEST_MAIN, on a QApplication.
#define PENDREL_UI_TEST_MAIN(TestClass)                                                            \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        PrepareTestEnvironment();                                                                  \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return RunPendrelTest(argc, argv, &test);                                                  \
    }
