// A test's main(): every test runs with a home, configuration, data and cache folder of its own,
// so nothing ever touches the real home folder.
#pragma once
#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace velmora::test {

// Points HOME and the XDG folders into a fresh temporary folder that lives as long as the object.
class IsolatedHome
{
public:
    IsolatedHome();
    QString path() const { return m_dir.path(); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

// Libraries opened in this process look only when asked, never by themselves after a while, and
// each has its librarian, as in the program.
void holdOwnLooks();

// The built program, for tests that start it as a child process.
QString programPath();

} // namespace velmora::test

#define VELMORA_TEST_MAIN_IMPL(AppClass, TestObject)                                               \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        velmora::test::IsolatedHome home;                                                          \
        if (!home.isValid())                                                                       \
            return 2;                                                                              \
        velmora::test::holdOwnLooks();                                                             \
        AppClass app(argc, argv);                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

#define VELMORA_TEST_MAIN(TestObject) VELMORA_TEST_MAIN_IMPL(QCoreApplication, TestObject)
#define VELMORA_TEST_GUILESS_MAIN(TestObject) VELMORA_TEST_MAIN_IMPL(QCoreApplication, TestObject)
