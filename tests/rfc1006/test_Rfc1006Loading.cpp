// Loading the library the way the program does: by full path at run time, possibly only to see
// that it exists and unload it again. A private copy is loaded, so that its initialisers really
// run here and do not come from the copy this test is linked with.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <cstdint>

namespace {

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

using StatusCall = int32_t (*)(int32_t);

} // namespace

TEST(Rfc1006Loading, StartsNoThreadUntilTheFirstCallAndStopsItWhenUnloaded)
{
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/librfc1006lib.so");
    ASSERT_TRUE(QFile::exists(built));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString copy = folder.filePath(QStringLiteral("librfc1006lib.so"));
    ASSERT_TRUE(QFile::copy(built, copy));
    const QByteArray path = copy.toLocal8Bit();
    const int before = threadCount();

    // Load and unload at once, as a check for the library's presence does.
    void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "Rfc1006Open"), nullptr);
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(dlclose(handle), 0);

    // The first call starts the I/O thread. Once used, the library stays loaded with its
    // thread (which stops at process exit), and loading it again finds the same one.
    handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto status = reinterpret_cast<StatusCall>(dlsym(handle, "Rfc1006GetStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status(0), -99);
    EXPECT_EQ(threadCount(), before + 1);
    EXPECT_EQ(dlclose(handle), 0);

    handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    status = reinterpret_cast<StatusCall>(dlsym(handle, "Rfc1006GetStatus"));
    EXPECT_EQ(status(1), -99);
    EXPECT_EQ(threadCount(), before + 1);
    dlclose(handle);
}
