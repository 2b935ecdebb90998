// Code built against the connection interface reaches each operation through its slot in the
// interface's table, so the order of the operations is fixed.

#include <kestrun/database/IDatabase.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Under the Itanium C++ ABI (g++ and clang on Linux) a pointer to a virtual member function
// holds 1 plus the operation's byte offset in the table, and no adjustment here.
template <class TMember>
std::ptrdiff_t SlotOf(TMember member) {
    // Under this layout the pointer is two words, a function word and a this-adjustment. Any other
    // size stops the build instead of misreading the bytes.
    static_assert(sizeof(TMember) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2];
    // Copied out byte for byte, since a member pointer cannot be cast to integers.
    std::memcpy(words, &member, sizeof(words));
    // An odd first word marks a virtual function; a non-virtual one would hold a plain address.
    EXPECT_EQ(words[0] % 2, 1) << "not a virtual operation";
    EXPECT_EQ(words[1], 0);
    // Worked example with 8-byte pointers: the third slot sits at byte 16 and is stored as 17, and
    // (17 - 1) / 8 gives 2.
    return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// Any declaration inserted, removed or moved in IDatabase shifts the later slots, and the test
// then fails under the moved operation's name.
TEST(DatabaseSlotOrder, EveryOperationHasItsSlot) {
    using ExecuteText = void (IDatabase::*)(const char*);
    using ExecuteString = void (IDatabase::*)(const TString&);
    using PrepareText = TPtr<TDbStatement> (IDatabase::*)(const char*);
    using PrepareString = TPtr<TDbStatement> (IDatabase::*)(const TString&);
    // Listed in table order starting at slot 0. The overloads of Execute and Prepare need a cast
    // to pick one signature.
    const std::vector<std::pair<const char*, std::ptrdiff_t>> slots = {
        {"SetSynchronousMode", SlotOf(&IDatabase::SetSynchronousMode)},
        {"SetJournalMode", SlotOf(&IDatabase::SetJournalMode)},
        {"SetSuppressAutoCheckpoint", SlotOf(&IDatabase::SetSuppressAutoCheckpoint)},
        {"IsInMemory", SlotOf(&IDatabase::IsInMemory)},
        {"SetInMemory", SlotOf(&IDatabase::SetInMemory)},
        {"GetFilePath", SlotOf(&IDatabase::GetFilePath)},
        {"SetFilePath", SlotOf(&IDatabase::SetFilePath)},
        {"IsReadOnly", SlotOf(&IDatabase::IsReadOnly)},
        {"SetReadOnly", SlotOf(&IDatabase::SetReadOnly)},
        {"AttachHandle", SlotOf(&IDatabase::AttachHandle)},
        {"Open", SlotOf(&IDatabase::Open)},
        {"Close", SlotOf(&IDatabase::Close)},
        {"IsOpen", SlotOf(&IDatabase::IsOpen)},
        {"GetHandle", SlotOf(&IDatabase::GetHandle)},
        {"BackupTo", SlotOf(&IDatabase::BackupTo)},
        {"SetTraceSql", SlotOf(&IDatabase::SetTraceSql)},
        {"SetBusyTimeout", SlotOf(&IDatabase::SetBusyTimeout)},
        {"RemoveDatabaseFiles", SlotOf(&IDatabase::RemoveDatabaseFiles)},
        {"GetErrorMessage", SlotOf(&IDatabase::GetErrorMessage)},
        {"GetErrorCode", SlotOf(&IDatabase::GetErrorCode)},
        {"CreateFunction", SlotOf(&IDatabase::CreateFunction)},
        {"RegisterTokenizer", SlotOf(&IDatabase::RegisterTokenizer)},
        {"RegisterSqlFunctions", SlotOf(&IDatabase::RegisterSqlFunctions)},
        {"Execute(const char*)", SlotOf(static_cast<ExecuteText>(&IDatabase::Execute))},
        {"Execute(const TString&)", SlotOf(static_cast<ExecuteString>(&IDatabase::Execute))},
        {"Prepare(const char*)", SlotOf(static_cast<PrepareText>(&IDatabase::Prepare))},
        {"Prepare(const TString&)", SlotOf(static_cast<PrepareString>(&IDatabase::Prepare))},
        {"UnregisterStatement", SlotOf(&IDatabase::UnregisterStatement)},
        {"GetLastInsertRowId", SlotOf(&IDatabase::GetLastInsertRowId)},
        {"GetChanges", SlotOf(&IDatabase::GetChanges)},
        {"ReadSchema", SlotOf(&IDatabase::ReadSchema)},
        {"MarkCorrupted", SlotOf(&IDatabase::MarkCorrupted)},
        {"IsMarkedCorrupted", SlotOf(&IDatabase::IsMarkedCorrupted)},
    };
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        // The position in the list must equal the slot read from the pointer.
        EXPECT_EQ(slots[slot].second, static_cast<std::ptrdiff_t>(slot)) << slots[slot].first;
    }
}

} // namespace
