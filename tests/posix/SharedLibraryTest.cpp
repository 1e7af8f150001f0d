/*
 * Tests SharedLibrary, which loads a library by name and resolves functions into typed pointers. A
 * failed lookup nulls the pointer and leaves an error naming the missing symbol or library, and a
 * library that failed to load resolves nothing.
 */
#include "SharedLibrary.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(SharedLibrary, ResolvesAFunctionOfALibraryItOpens)
{
    SharedLibrary library("libc.so.6");
    ASSERT_TRUE(library.isLoaded()) << library.error();
    decltype(&::getpid) ownPid = nullptr;
    ASSERT_TRUE(library.resolve("getpid", ownPid));
    EXPECT_EQ(ownPid(), ::getpid());

    // Starting non-null shows that the failed resolve resets the pointer.
    decltype(&::getpid) missing = &::getpid;
    EXPECT_FALSE(library.resolve("pv_no_such_function", missing));
    EXPECT_EQ(missing, nullptr);
    EXPECT_NE(library.error().find("pv_no_such_function"), std::string::npos) << library.error();
}

TEST(SharedLibrary, AMissingLibraryResolvesNothingAndSaysWhy)
{
    SharedLibrary library("libpv-no-such-library.so.0");
    EXPECT_FALSE(library.isLoaded());
    EXPECT_NE(library.error().find("libpv-no-such-library.so.0"), std::string::npos) << library.error();
    decltype(&::getpid) call = &::getpid;
    EXPECT_FALSE(library.resolve("getpid", call));
    EXPECT_EQ(call, nullptr);
}

}  // namespace
