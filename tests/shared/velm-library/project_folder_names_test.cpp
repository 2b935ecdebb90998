/*
 * Checks the naming of new project folders: a generator of numbered candidate names from a base
 * path, the temporary-project generator built on the local time, and the adding of the " Project"
 * suffix.
 */
#include <kestrun/velm_library/ProjectFolderNames.h>

#include <kestrun_test/TimeFixtures.h>

#include <gtest/gtest.h>

#include <string>

namespace kfs = kestrun::filesystem;

namespace {

TEST(ProjectFolderNames, TemporaryProjectAtAFixedLocalTime) {
    // 10:30:15 on 2 March 2024 in a zone one hour east of UTC.
    const kestrun_test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Pinning the zone and clock fixes the time part of the name; negative numbers fall back to
    // the unnumbered name.
    const kestrun_test::ScopedRealTime clock(1'709'371'815);
    const NumberedNameGenerator generator = STemporaryProjectNameGenerator();
    EXPECT_EQ(generator(0).native(), "2024-03-02 103015 Temp Project");
    EXPECT_EQ(generator(1).native(), "2024-03-02 103015 Temp-1 Project");
    EXPECT_EQ(generator(2).native(), "2024-03-02 103015 Temp-2 Project");
    EXPECT_EQ(generator(-3).native(), "2024-03-02 103015 Temp Project");
}

TEST(ProjectFolderNames, NumberedCandidatesEndInProjectOnce) {
    const struct {
        const char* base;
        std::int32_t n;
        const char* candidate;
    } cases[] = {
        {"/songs/Demo", 0, "/songs/Demo Project"},
        {"/songs/Demo", 1, "/songs/Demo-1 Project"},
        {"/songs/Demo", 12, "/songs/Demo-12 Project"},
        {"/songs/Demo Project", 0, "/songs/Demo Project"},
        {"/songs/Demo Project", 1, "/songs/Demo Project-1 Project"},
        {"/songs/./Demo", 0, "/songs/Demo Project"},
        {"Demo", 0, "Demo Project"},
    };
    for (const auto& c : cases) {
        // A number n of 1 or more is appended as "-n" before the suffix; a base already ending in
        // " Project" keeps it at 0 but gets a second one when numbered.
        EXPECT_EQ(SNumberedNameGenerator(kfs::path(c.base))(c.n).native(), c.candidate)
            << c.base << " " << c.n;
    }
}

TEST(ProjectFolderNames, WithProjectSuffix) {
    const struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"/a/Song", "/a/Song Project"},
        {"/a/Song Project", "/a/Song Project"},
        {"/a/Song Project/", "/a/Song Project"},
        {"/a/b/../Song", "/a/Song Project"},
        {"/a/SongProject", "/a/SongProject Project"},
        {"/a/Song project", "/a/Song project Project"},
    };
    for (const auto& c : cases) {
        // Only an exact " Project" ending counts, case and space included; the path is first
        // normalised lexically, dropping a trailing separator and resolving "..".
        EXPECT_EQ(SWithProjectSuffix(kfs::path(c.path)).native(), c.result) << c.path;
    }
}

} // namespace
