// Building an installer: the source tree planned into self-contained blocks, packed on all cores, appended to the stub.
#pragma once
#include <cstdint>
#include <filesystem>

#include "block_encoder.h"
#include "block_plan.h"
#include "keep_patterns.h"

struct PackOptions {
    std::filesystem::path stub;
    std::filesystem::path out;
    std::filesystem::path source;
    int flags = 0;                 // the worker's option flags, 0-3
    bool checksums = true;         // a CRC-32 table after the directory (option flag 0x80)
    bool stored = true;            // stored blocks for what LZMA does not shrink; the stub must read them
    bool require_programs = true;  // the cashier program (and the service program flags ask for) at the top
    // Largest unpacked block (a larger file is cut into pieces behind an image that reads them; otherwise it gets
    // a block of its own). 0: the default split, LZMA blocks of default_block_size() of the bytes they hold and
    // stored blocks of default_block_size() of the product's bytes.
    uint64_t block_size = 0;
    unsigned jobs = 0;            // blocks packed at once; 0: one per processor
    EncodeOptions encode;         // level, dictionary (0 = auto), end marker
    bool progress = false;        // a bar on stderr (a terminal): bytes in, bytes out, rate
    bool progress_lines = false;  // without the bar: a plain line on stderr every few seconds (CI logs)
    // The restaurant's own files: the files these patterns match (--keep, in order, and the lines of --keep-file
    // when it is not empty) are kept entries of the manifest, which the installer writes only where nothing is.
    std::vector<KeepPattern> keep;
    std::filesystem::path keep_file;
};

// Checks options.out (check_output) and creates its temporary before anything else, so a wrong OUT fails
// at once; reads and checks the stub (read_stub_image: a Windows program, no installer, and with
// options.stored the reader mark); walks the source, refusing it with every entry Windows could not install as
// it is (walk_source_tree); unless options.require_programs is off, requires the programs the installer starts
// (check_product_programs); with options.stored, finds the files that LZMA does not shrink (find_unshrinkable_files)
// and plans them into stored blocks right after the loose files' block (plan_blocks), and stores any LZMA block
// whose data comes out no smaller than its stream. Packs the blocks on up to options.jobs threads while the
// estimated memory of the blocks in progress stays under half of the memory the process can use; the output is the
// same for any number of jobs.
// Writes options.out atomically (a temporary beside it, then a rename), with the checksum table and flag
// 0x80 unless options.checksums is off, and reports each block on stdout in order, then the installer written
// and the memory installing it takes (install_memory). With options.progress, a bar on stderr that moves while
// each block is encoded; else with options.progress_lines, TerminalProgress's plain lines.
// With patterns to keep (options.keep, options.keep_file: read_keep_file, match_keep_patterns), requires a stub of
// reader mark revision PAYLOAD_READER_KEEP or later and writes the matched files as RECORD_KEPT entries of the
// manifest, saying how many on its last line; the record streams are the same either way, and without patterns the
// output is byte for byte what it was before kept files existed.
// Throws ToolError with MKI_FAILED, as every step of pack does, naming the file at fault: the stub refused, say, or
// a file that changed while it was being packed; one listing them all when the stub, the tree and the patterns to
// keep are refused (each is checked before anything is compressed).
void pack_installer(const PackOptions& options);

// The default split: a quarter of the given bytes, rounded up to a MiB, at least DEFAULT_BLOCK_MIN (smaller blocks
// cost compression and a block each for little gain) and at most DEFAULT_BLOCK_MAX, so that two blocks and their
// 1 MiB windows decode side by side within the installer's 128 MiB budget. Given the bytes to compress (stored
// files left out: they are copied, not decoded; the loose files counted), a product of a few tens of MB or more
// gets up to four LZMA blocks of about equal size after the loose files' block, so that 2- and 4-core terminals end
// their decoding together.
constexpr uint64_t DEFAULT_BLOCK_MIN = 4ull << 20;
constexpr uint64_t DEFAULT_BLOCK_MAX = 63ull << 20;
uint64_t default_block_size(uint64_t bytes);
