// Calls each third-party library once, so that a missing package fails at once.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/program_options.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <uriparser/Uri.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The in-memory database needs no file. The compile options are checked by name, so a library
// built without full-text or column-metadata support fails with that option's name in the message.
TEST(Dependencies, SqliteHasTheFeaturesTheDatabasesUse) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    for (const char* option : {"ENABLE_FTS3", "ENABLE_FTS3_PARENTHESIS", "ENABLE_FTS4",
                               "ENABLE_COLUMN_METADATA"}) {
        EXPECT_EQ(sqlite3_compileoption_used(option), 1) << option;
    }
    // sqlite3_exec sets error only when it fails and leaves it null on success; sqlite3_free
    // accepts null, so the free below runs either way.
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts4(body);"
                               "INSERT INTO t VALUES ('hello world');",
                           nullptr, nullptr, &error),
              SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    // Preparing fails when the JSON functions are not built into the library, so this also proves
    // that json_extract exists.
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT json_extract('{\"a\":7}', '$.a')", -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 7);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST(Dependencies, ZlibRoundTrips) {
    const std::string text(1000, 'x');
    // compressBound gives the worst-case packed size; compress then lowers packedSize to the
    // number of bytes it actually wrote.
    uLongf packedSize = compressBound(text.size());
    std::vector<Bytef> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize,
                       reinterpret_cast<const Bytef*>(text.data()), text.size()),
              Z_OK);
    // back is sized to the original length, the room uncompress may fill; backSize comes back as
    // the byte count it produced.
    std::string back(text.size(), '\0');
    uLongf backSize = back.size();
    // packedSize is now the exact compressed length, which is what uncompress reads.
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &backSize, packed.data(),
                         packedSize),
              Z_OK);
    EXPECT_EQ(back, text);
}

TEST(Dependencies, LibcryptoMd5) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest sets length to the digest's size, 16 bytes for MD5; each byte becomes two
    // lower-case hex digits below.
    ASSERT_EQ(EVP_Digest("abc", 3, digest, &length, EVP_md5(), nullptr), 1);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += fmt::format("{:02x}", digest[i]);
    }
    EXPECT_EQ(hex, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Dependencies, BoostProgramOptionsAndFilesystem) {
    namespace po = boost::program_options;
    po::options_description description;
    // "velm,v" declares a long name and a one-letter alias; the short form "-v" given on the
    // command line is stored under the long name.
    description.add_options()("velm,v", po::value<std::string>());
    const char* argv[] = {"x", "-v", "/a/b"};
    po::variables_map map;
    po::store(po::parse_command_line(3, argv, description), map);
    EXPECT_EQ(map["velm"].as<std::string>(), "/a/b");

    // A path that begins with exactly two slashes has a root name running up to the next slash;
    // this checks boost's parsing of that form.
    const boost::filesystem::path path("//<mem/a/b");
    EXPECT_EQ(path.root_name().string(), "//<mem");
    EXPECT_TRUE(boost::filesystem::exists(boost::filesystem::temp_directory_path()));
}

TEST(Dependencies, SpdlogWritesToAFile) {
    // unique_path replaces each % with a random hex digit, so runs at the same time do not share a
    // file.
    const auto file = boost::filesystem::temp_directory_path() /
                      boost::filesystem::unique_path("smoke-%%%%%%%%.txt");
    {
        auto logger = spdlog::basic_logger_mt("smoke", file.string());
        logger->set_pattern("%l: %v");
        logger->info("value {}", 42);
        logger->flush();
        // drop removes the logger from spdlog's registry, so the name can be registered again;
        // leaving the scope then destroys the last reference and closes the file before it is
        // read.
        spdlog::drop("smoke");
    }
    std::ifstream in(file.string());
    std::stringstream content;
    content << in.rdbuf();
    // The pattern "%l: %v" writes only the level name and the message, so the file holds exactly
    // one line.
    EXPECT_EQ(content.str(), "info: value 42\n");
    boost::filesystem::remove(file);
}

TEST(Dependencies, RapidJsonParsesAndWrites) {
    rapidjson::Document document;
    document.Parse(R"({"name":"start","n":3})");
    ASSERT_FALSE(document.HasParseError());
    EXPECT_EQ(document["n"].GetInt(), 3);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // Writer emits compact JSON with members in document order, so the output equals the input
    // text byte for byte.
    document.Accept(writer);
    EXPECT_STREQ(buffer.GetString(), R"({"name":"start","n":3})");
}

TEST(Dependencies, UriparserParses) {
    UriUriA uri;
    const char* errorPos = nullptr;
    const char* text = "view://library/items?x=1";
    ASSERT_EQ(uriParseSingleUriA(&uri, text, &errorPos), URI_SUCCESS);
    // The scheme comes back as a first/afterLast pointer pair into the parsed text, from which the
    // string is built.
    EXPECT_EQ(std::string(uri.scheme.first, uri.scheme.afterLast), "view");
    uriFreeUriMembersA(&uri);
}

} // namespace
