// Figures the installer's peak memory: the largest run of blocks the pipeline admits, with their windows.
#include "install_memory.h"

#include "payload/decode.h"
#include "payload/pipeline.h"

InstallMemory install_memory(const std::vector<BlockFootprint>& blocks) {
    InstallMemory memory{0, 0, 0};
    // The blocks in flight are those claimed and not yet extracted: a run in order, starting anywhere.
    for (size_t first = 0; first < blocks.size(); ++first) {
        uint64_t in_flight = 0, decoded = 0;
        size_t i = first;
        for (; i < blocks.size(); ++i) {
            const uint64_t buffer = blocks[i].is_stored ? 0 : blocks[i].unpacked;
            const uint64_t need = buffer + read_window_size(int64_t(blocks[i].stored));
            if (in_flight > 0 && in_flight + need > PIPELINE_BUDGET_CAP) break;
            in_flight += need;
            decoded += buffer;
        }
        if (in_flight > memory.windows + memory.decoded) memory = InstallMemory{in_flight - decoded, decoded, i - first};
    }
    return memory;
}
