/*
 * Collects the load bias and the readable loaded segments of the main program from the dynamic
 * loader's program-header walk. RunningProgramImageFile names the proc link to the running
 * executable.
 */
#include <platform/LoadedProgram.h>

#include <link.h>

namespace platform {

namespace {

int TakeFirstObject(dl_phdr_info* info, size_t, void* data) {
    auto* program = static_cast<LoadedProgram*>(data);
    // dlpi_addr is the bias added to each segment's p_vaddr to get its runtime address; e.g.
    // p_vaddr 0x1000 with bias 0x7f0000000000 starts at 0x7f0000001000.
    program->loadBias = info->dlpi_addr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        // Only PT_LOAD segments that have the read flag and a nonzero memory size are kept.
        if (header.p_type == PT_LOAD && (header.p_flags & PF_R) != 0 && header.p_memsz != 0) {
            program->readableSegments.push_back({info->dlpi_addr + header.p_vaddr, header.p_memsz});
        }
    }
    // The loader reports the main program first; nothing after it is wanted.
    return 1;
}

} // namespace

LoadedProgram MainLoadedProgram() {
    LoadedProgram program;
    ::dl_iterate_phdr(&TakeFirstObject, &program);
    return program;
}

const char* RunningProgramImageFile() {
    return "/proc/self/exe";
}

} // namespace platform
