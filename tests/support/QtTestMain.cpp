#include <QCoreApplication>

#include <gtest/gtest.h>

// The libraries deliver on the main thread's event loop, so every
// test runs with an application object on the main thread.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
