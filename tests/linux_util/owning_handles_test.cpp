// The owning descriptor and directory close what they own exactly once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "unique_dir.h"
#include "unique_fd.h"

namespace linux_util {
namespace {

// This asks about the number, not the file behind it, so check before anything else is opened that
// could take the same number.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, OnlyTheLastHolderCloses) {
  const int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    // Declared outside the inner block so that both moved-from holders are destroyed while this
    // one still owns the descriptor.
    UniqueFd assigned;
    {
      UniqueFd first(raw);
      UniqueFd constructed(std::move(first));
      EXPECT_FALSE(first);
      assigned = std::move(constructed);
      EXPECT_FALSE(constructed);
    }
    EXPECT_TRUE(isOpen(raw)) << "a moved-from descriptor closed it";
    EXPECT_EQ(assigned.get(), raw);
  }
  EXPECT_FALSE(isOpen(raw));
}

TEST(UniqueFd, ReleaseHandsOver) {
  int raw = -1;
  {
    UniqueFd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    // After release the destructor must leave the descriptor alone, so closing it falls to the
    // test.
    raw = fd.release();
    EXPECT_FALSE(fd);
  }
  EXPECT_TRUE(isOpen(raw));
  close(raw);
}

// A failure reported after the descriptor goes is the failure's own, not the close's.
TEST(UniqueFd, ClosingLeavesErrnoAsItWas) {
  const int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd fd(raw);
    close(raw);  // so that the owner's close fails
    // Set after the raw close and before the owner goes, so an EBADF leaking from the destructor
    // would replace it.
    errno = ENOENT;
  }
  EXPECT_EQ(errno, ENOENT);
}

TEST(UniqueFd, CloseNowGivesTheKernelsAnswerAndLetsGo) {
  const int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  UniqueFd fd(raw);
  EXPECT_TRUE(fd.close());
  EXPECT_FALSE(fd);
  EXPECT_FALSE(isOpen(raw));
  // Nothing is held any more, so a second close reports EBADF and cannot hit a descriptor that has
  // since taken the number.
  EXPECT_EQ(fd.close().error(), EBADF);
}

// The descriptor is handed over by move, so a failed adopt has to close it; the caller has nothing
// left to close.
TEST(UniqueDir, AdoptingANonFolderClosesTheDescriptor) {
  const int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  const Result<UniqueDir> dir = UniqueDir::adopt(UniqueFd(raw));
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), ENOTDIR);
  EXPECT_FALSE(isOpen(raw));
}

TEST(UniqueDir, AdoptedFolderClosesItsDescriptorOnce) {
  const int raw = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    Result<UniqueDir> dir = UniqueDir::adopt(UniqueFd(raw));
    ASSERT_TRUE(dir);
    EXPECT_TRUE(isOpen(raw));
    // Even an empty folder lists "." and "..", so a null here would mean that reading failed.
    EXPECT_NE(dir->next(), nullptr);
  }
  EXPECT_FALSE(isOpen(raw));
}

}  // namespace
}  // namespace linux_util
