// The lookup by code over one checked view of the set: zipindex.dat searched,
// town.dat read, the two checked against each other. Internal to the store:
// OpenSet answers through it.
#pragma once

#include "U_EOrpex.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace storedetail {

class CheckedSet;

class CodeLookup {
public:
    // Needs the view's towns and index; throws StoreError when they do not
    // agree. `rememberProbes` keeps the first probes of the binary search,
    // which every code of a long run of lookups reads alike.
    CodeLookup(const CheckedSet& set, bool rememberProbes);
    ~CodeLookup();

    // The index entries of `code`, appended; false when none.
    bool entries(std::int32_t code, std::vector<TZipIndexRec>& list);
    // The address lines of `code`, appended in index order.
    void addressesOf(std::int32_t code, TArrayOfString& addresses);
    // Reads at once, in file order, what the lookups of `codes` will read:
    // the index walked through in blocks, the towns they point at in reads
    // that take neighbours together. For many codes; each lookup then reads
    // nothing, and checks and throws as it would have.
    void prefetch(const std::vector<std::int32_t>& codes);

private:
    struct Files;
    std::unique_ptr<Files> files;
};

} // namespace storedetail
