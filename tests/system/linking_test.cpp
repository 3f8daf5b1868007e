// A test that acts as a host has the library's code in its process up to three times: in the shared
// library, in the stand-in PBX, and as helpers from the archives. Only the first may be under test.
#include <dlfcn.h>

#include <quorin/log.h>
#include <quorin/udt.h>

#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

template <class Function>
std::string file_that_holds(Function* function) {
  Dl_info where{};
  return dladdr(reinterpret_cast<void*>(function), &where) != 0 ? where.dli_fname : "";
}

TEST(Linking, PublicFunctionsAreThoseOfTheSharedLibrary) {
  EXPECT_THAT((std::vector{file_that_holds(pbxapp_logout), file_that_holds(pbxapp_free),
                           file_that_holds(udt_startup), file_that_holds(debugmsg)}),
              testing::Each(testing::HasSubstr("libquorin_sdk")));
}

TEST_F(StartedUp, StandinPbxHasATransportOfItsOwn) {
  // In a shared transport this would be the last cleanup, and close the PBX's port.
  udt_cleanup();
  EXPECT_EQ(sign_in(), 0);
}

}  // namespace
}  // namespace quorin::test
