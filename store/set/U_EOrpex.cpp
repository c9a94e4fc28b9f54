#include "U_EOrpex.h"

#include "base/U_MathUtils.h"
#include "files/DataSet.h"
#include "files/StoreFiles.h"
#include "files/WholeNames.h"
#include "set/CodeLookup.h"
#include "set/OpenSet.h"
#include "text/Cp932.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

template <std::size_t N> void ShortText<N>::assign(std::string_view value)
{
    const std::size_t n = std::min(value.size(), N);
    std::memset(text, ' ', N);
    std::memcpy(text, value.data(), n);
    len = static_cast<std::uint8_t>(n);
}

template struct ShortText<8>;
template struct ShortText<20>;
template struct ShortText<60>;

using namespace storedetail;

std::vector<TPrefectureRec> ReadPrefectures(const fs::path& file)
{
    RecordFile<TPrefectureRec> f(file);
    std::vector<TPrefectureRec> out;
    f.readRun(0, f.records(), out);
    return out;
}

std::vector<TCityRec> ReadCities(const fs::path& file, std::int32_t first, std::int32_t count)
{
    std::vector<TCityRec> out;
    RecordFile<TCityRec>(file).readRun(first, count, out);
    return out;
}

std::vector<TTownRec> ReadTowns(const fs::path& file, std::int32_t first, std::int32_t count)
{
    std::vector<TTownRec> out;
    RecordFile<TTownRec>(file).readRun(first, count, out);
    return out;
}

TTownRec ReadTown(const fs::path& file, std::int32_t number)
{
    return RecordFile<TTownRec>(file).read(number);
}

// --- Lookup by code ----------------------------------------------------------

namespace {

using IndexFile = RecordFile<TZipIndexRec>;
using TownFile = RecordFile<TTownRec>;

// The index records the binary search reads. The first probes are the same
// for every code: those are kept. The last steps of a search fall inside
// 16 KiB of the file, read at once into a buffer kept for the operation.
// After kFencesAfter codes the index is read through once, keeping the code
// of every kFence-th entry (4 KiB on the national list): a search then reads
// only the kFence entries between two of them, one read per code.
class Probes {
public:
    static constexpr std::int64_t kBlock = 2048;
    static constexpr std::int64_t kFence = 128;
    static constexpr int kFencesAfter = 64;

    Probes(const IndexFile& index, bool remember)
        : index(index)
        , remember(remember)
    {
    }

    // Called once per code searched.
    void startCode()
    {
        if (fenced || !remember || ++codes < kFencesAfter) return;
        constexpr std::int64_t kChunk = 64 * kFence;
        std::vector<TZipIndexRec> chunk(kChunk);
        for (std::int64_t first = 1; first < index.records(); first += kChunk) {
            const std::int64_t n = std::min(kChunk, index.records() - first);
            index.readRun(first, n, chunk.data());
            for (std::int64_t i = 0; i < n; i += kFence)
                fences.push_back(chunk[static_cast<std::size_t>(i)].Zip);
        }
        fenced = true;
        seen.clear();
    }

    // Narrows entries 1 to `high` to the ones between two fences that may hold `code`.
    void narrow(std::int32_t code, std::int64_t& low, std::int64_t& high) const
    {
        if (fences.empty()) return;
        // Fence j is entry 1 + j * kFence; fence j - 1 is below the code, fence j is not.
        const auto j = static_cast<std::int64_t>(std::lower_bound(fences.begin(), fences.end(), code) - fences.begin());
        if (j > 0) low = 2 + (j - 1) * kFence;
        if (j < static_cast<std::int64_t>(fences.size())) high = std::min(high, 1 + j * kFence);
    }

    TZipIndexRec read(std::int64_t number)
    {
        if (!remember) return index.read(number);
        if (const auto it = seen.find(number); it != seen.end()) return it->second;
        const TZipIndexRec rec = index.read(number);
        if (seen.size() < 256) seen.emplace(number, rec);
        return rec;
    }

    // Records first to first + n - 1 (n at most kBlock), valid until the next call.
    const TZipIndexRec* run(std::int64_t first, std::int64_t n)
    {
        if (!block) block.reset(new TZipIndexRec[kBlock]);
        index.readRun(first, n, block.get());
        return block.get();
    }

private:
    const IndexFile& index;
    const bool remember;
    int codes = 0;
    bool fenced = false;
    std::vector<std::int32_t> fences;
    std::unique_ptr<TZipIndexRec[]> block;
    std::unordered_map<std::int64_t, TZipIndexRec> seen;
};

// `count` is the entry count of the summary record; true when found.
bool findEntries(
    const IndexFile& index, Probes& probes, std::int32_t count, std::int32_t code, std::vector<TZipIndexRec>& list)
{
    probes.startCode();
    std::int64_t low = 1;
    std::int64_t high = count;
    probes.narrow(code, low, high);
    auto walkForward = [&](std::int64_t from) {
        for (std::int64_t i = from; i < index.records(); ++i) {
            const TZipIndexRec next = probes.read(i);
            if (next.Zip != code) break;
            list.push_back(next);
        }
    };
    // One record per step while the range is wide; the last steps fall inside
    // 16 KiB of the file, read at once (a read costs the same for one record
    // or a few pages, the system call is what counts).
    while (low <= high && high - low >= Probes::kBlock) {
        std::int64_t mid = (low + high) / 2;
        const TZipIndexRec rec = probes.read(mid);
        if (code > rec.Zip) {
            low = mid + 1;
        } else if (code < rec.Zip) {
            high = mid - 1;
        } else {
            // Back to the first equal entry; the summary record is never an entry.
            while (mid > 1 && probes.read(mid - 1).Zip == code)
                --mid;
            list.push_back(probes.read(mid));
            walkForward(mid + 1);
            return true;
        }
    }
    if (low > high) return false;
    const std::int64_t n = high - low + 1;
    const TZipIndexRec* block = probes.run(low, n);
    const TZipIndexRec* end = block + n;
    const TZipIndexRec* first = std::partition_point(block, end, [&](const TZipIndexRec& e) { return e.Zip < code; });
    if (first == end || first->Zip != code) return false;
    const TZipIndexRec* last = first;
    while (last != end && last->Zip == code)
        list.push_back(*last++);
    if (last == end) walkForward(high + 1);
    return true;
}

const std::string& noTownName()
{
    static const std::string name = Cp932Constant("以下に掲載がない場合");
    return name;
}

std::string_view cut(std::string_view s, std::size_t n)
{
    return s.substr(0, std::min(s.size(), n));
}

// The index's own summary against its length.
std::int32_t entryCount(const IndexFile& index)
{
    if (index.records() == 0) throw index.damaged("要約レコードがありません");
    const std::int32_t count = index.read(0).TownNo;
    if (count != index.records() - 1)
        throw index.damaged(
            "要約は " + std::to_string(count) + " 件、実際は " + std::to_string(index.records() - 1) + " 件");
    return count;
}

} // namespace

// The index and the towns it points into, from one checked view of the set,
// checked against each other before anything is read.
struct storedetail::CodeLookup::Files {
    Files(const CheckedSet& set, bool rememberProbes)
        : towns(set.hasTowns() ? &set.towns() : nullptr)
        , index(set.index())
        , count(entryCount(index))
        , probes(index, rememberProbes)
        , names(set.names() ? WholeNameTable(*set.names()) : WholeNameTable())
    {
        if (towns && count != towns->records())
            throw mixedSet("zipindex.dat は " + std::to_string(count) + " 件の索引、town.dat は町域 "
                + std::to_string(towns->records()) + " 件");
    }

    // Null for a view of the index alone.
    const TownFile* towns;
    const IndexFile& index;
    const std::int32_t count;
    Probes probes;
    const WholeNameTable names;
    // Kept from code to code.
    std::vector<TZipIndexRec> list;
    std::vector<TTownRec> run;

    // What prefetch read: the codes asked for (sorted), their index entries
    // (by code, in index order), and per town pointed at (by number) the two
    // fields checked against its entry and its address line, or none for a
    // piece of a name that continues another record's.
    struct Town {
        std::int32_t no;
        std::int32_t zip, recordNo; // the record's own, checked against the entry
        std::uint32_t at; // in `lines`
        std::int32_t length; // -1: no line of its own
    };
    std::vector<std::int32_t> ahead;
    std::vector<TZipIndexRec> aheadEntries;
    std::vector<Town> aheadTowns;
    std::string lines;
};

storedetail::CodeLookup::CodeLookup(const CheckedSet& set, bool rememberProbes)
    : files(std::make_unique<Files>(set, rememberProbes))
{
}

storedetail::CodeLookup::~CodeLookup() = default;

bool storedetail::CodeLookup::entries(std::int32_t code, std::vector<TZipIndexRec>& list)
{
    return findEntries(files->index, files->probes, files->count, code, list);
}

namespace {

// The address line of a town as the lookup shows it; nullopt for a piece of
// a name the list wrote over several lines, part of its first record's row.
std::optional<std::string> addressLine(const TTownRec& rec, const WholeNameTable& names)
{
    const auto whole = names.at(rec.No);
    if (whole && whole->first != rec.No) return std::nullopt;
    std::string address(cut(rec.PrefName.str() + rec.CityName.str(), 28));
    if (whole) {
        address += whole->name;
    } else if (rec.Name.view() != noTownName()) {
        address += rec.Name.view();
        address.resize(std::min<std::size_t>(address.size(), 88));
    }
    return address;
}

std::string mismatch(std::int32_t townNo)
{
    return "zipindex.dat の索引が town.dat の町域 " + std::to_string(townNo) + " の郵便番号と合いません";
}

} // namespace

void storedetail::CodeLookup::prefetch(const std::vector<std::int32_t>& codes)
{
    Files& f = *files;
    f.ahead.clear();
    f.aheadEntries.clear();
    f.aheadTowns.clear();
    f.lines.clear();
    if (!f.towns || codes.empty()) return;
    std::vector<std::int32_t> wanted(codes);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    try {
        f.aheadEntries.reserve(2 * wanted.size());
        // The index, 64 KiB at a time, beside the codes in their order.
        constexpr std::int64_t kIndexBlock = 8192;
        std::vector<TZipIndexRec> block(kIndexBlock);
        std::size_t w = 0;
        for (std::int64_t first = 1; first <= f.count && w < wanted.size(); first += kIndexBlock) {
            const std::int64_t n = std::min<std::int64_t>(kIndexBlock, f.count - first + 1);
            f.index.readRun(first, n, block.data());
            for (std::int64_t i = 0; i < n; ++i) {
                const TZipIndexRec& e = block[static_cast<std::size_t>(i)];
                while (w < wanted.size() && wanted[w] < e.Zip)
                    ++w;
                if (w == wanted.size()) break;
                if (wanted[w] == e.Zip) f.aheadEntries.push_back(e);
            }
        }
        // A damaged entry is left to its own lookup, which says so in its turn.
        std::vector<std::int32_t> townNos;
        townNos.reserve(f.aheadEntries.size());
        for (const TZipIndexRec& e : f.aheadEntries) {
            if (e.TownNo < 0 || e.TownNo >= f.towns->records()) {
                f.aheadEntries.clear();
                return;
            }
            townNos.push_back(e.TownNo);
        }
        std::sort(townNos.begin(), townNos.end());
        townNos.erase(std::unique(townNos.begin(), townNos.end()), townNos.end());
        // Room for the longest lines: grown as it goes, the text would be
        // copied again and again into fresh pages. What is not used is never touched.
        f.lines.reserve(townNos.size() * 96);
        // The towns, neighbours read together: a read costs about as much as
        // copying 16 KiB, so a gap below that is read through.
        constexpr std::int64_t kSpan = 65536 / sizeof(TTownRec), kGap = 16384 / sizeof(TTownRec);
        std::vector<TTownRec> span(kSpan);
        f.aheadTowns.reserve(townNos.size());
        for (std::size_t t = 0; t < townNos.size();) {
            const std::int64_t first = townNos[t];
            std::size_t last = t;
            while (last + 1 < townNos.size() && townNos[last + 1] - first < kSpan
                && townNos[last + 1] - townNos[last] <= kGap)
                ++last;
            f.towns->readRun(first, townNos[last] - first + 1, span.data());
            for (; t <= last; ++t) {
                const TTownRec& rec = span[static_cast<std::size_t>(townNos[t] - first)];
                Files::Town town { townNos[t], rec.Zip, rec.No, static_cast<std::uint32_t>(f.lines.size()), -1 };
                // The checks of addressesOf stay with it: a record that does
                // not match its entry gets no line here.
                if (rec.No == townNos[t]) {
                    if (const auto line = addressLine(rec, f.names)) {
                        f.lines += *line;
                        town.length = static_cast<std::int32_t>(line->size());
                    }
                }
                f.aheadTowns.push_back(town);
            }
        }
    } catch (const StoreError&) {
        // Read again code by code, which reports it in its turn.
        f.aheadEntries.clear();
        f.aheadTowns.clear();
        f.lines.clear();
        return;
    }
    f.ahead = std::move(wanted);
}

void storedetail::CodeLookup::addressesOf(std::int32_t code, TArrayOfString& addresses)
{
    if (!files->towns) throw StoreError("町域を開いていない組では住所を引けません。");
    if (std::binary_search(files->ahead.begin(), files->ahead.end(), code)) {
        const auto [from, to] = std::equal_range(files->aheadEntries.begin(), files->aheadEntries.end(),
            TZipIndexRec { code, 0 }, [](const TZipIndexRec& a, const TZipIndexRec& b) { return a.Zip < b.Zip; });
        for (auto e = from; e != to; ++e) {
            const auto town = std::lower_bound(files->aheadTowns.begin(), files->aheadTowns.end(), e->TownNo,
                [](const Files::Town& t, std::int32_t no) { return t.no < no; });
            if (town->zip != e->Zip || town->recordNo != e->TownNo) throw mixedSet(mismatch(e->TownNo));
            if (town->length >= 0)
                addresses.emplace_back(files->lines, town->at, static_cast<std::size_t>(town->length));
        }
        return;
    }
    const TownFile& towns = *files->towns;
    const IndexFile& index = files->index;
    std::vector<TZipIndexRec>& list = files->list;
    list.clear();
    if (!entries(code, list)) return;
    std::vector<TTownRec>& run = files->run;
    std::size_t runStart = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const TZipIndexRec& entry = list[k];
        if (entry.TownNo < 0 || entry.TownNo >= towns.records())
            throw index.damaged("町域 " + std::to_string(entry.TownNo) + " を指していますが、town.dat は "
                + std::to_string(towns.records()) + " 件です");
        // A code's towns mostly lie side by side: read in one go.
        if (k == 0 || entry.TownNo != list[k - 1].TownNo + 1) {
            std::size_t end = k + 1;
            while (
                end < list.size() && list[end].TownNo == list[end - 1].TownNo + 1 && list[end].TownNo < towns.records())
                ++end;
            if (run.size() < end - k) run.resize(end - k);
            towns.readRun(entry.TownNo, static_cast<std::int64_t>(end - k), run.data());
            runStart = k;
        }
        const TTownRec& rec = run[k - runStart];
        // An index of another import points at towns with other codes.
        if (rec.Zip != entry.Zip || rec.No != entry.TownNo) throw mixedSet(mismatch(entry.TownNo));
        if (auto address = addressLine(rec, files->names)) addresses.push_back(std::move(*address));
    }
}

namespace {

// Only a name that is not there counts as missing: a name that cannot be
// looked at (a link loop, no permission) is opened and reported. Nor is
// town.dat missing while a replacement is unfinished: where hard links are
// refused the old file is moved aside, and the checked view repairs or waits.
bool townFileExists(const fs::path& folder)
{
    const auto there = [&] {
        struct stat st { };
        return ::stat((folder / kTownFile).c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
    };
    // Looked at again after the journal: an import may have finished in between.
    return there() || JournalPending(folder, kDataSet) || there();
}

} // namespace

// The lookups read one open set each; these name their folder.

int FindZipEntries(std::int32_t code, std::vector<TZipIndexRec>& list)
{
    return OpenSet(DataDir, OpenSet::Index).findEntries(code, list) ? 0 : 1;
}

void GetAddressesByZip(std::string_view codeText, TArrayOfString& addresses)
{
    if (!townFileExists(DataDir)) return;
    OpenSet(DataDir, OpenSet::Towns | OpenSet::Index).addressesOf(StrToInt(codeText), addresses);
}

void GetAddressesByZips(const fs::path& folder, const std::vector<std::string>& codeTexts,
    const std::function<void(std::size_t, const TArrayOfString&)>& onResult)
{
    if (codeTexts.empty()) return;
    if (!townFileExists(folder)) {
        for (std::size_t i = 0; i < codeTexts.size(); ++i)
            onResult(i, {});
        return;
    }
    const OpenSet set(folder, OpenSet::Towns | OpenSet::Index);
    set.readAhead(codeTexts);
    TArrayOfString addresses;
    for (std::size_t i = 0; i < codeTexts.size(); ++i) {
        addresses.clear();
        set.addressesOf(StrToInt(codeTexts[i]), addresses);
        onResult(i, addresses);
    }
}

void GetAddressesByZips(
    const std::vector<std::string>& codeTexts, const std::function<void(std::size_t, const TArrayOfString&)>& onResult)
{
    GetAddressesByZips(DataDir, codeTexts, onResult);
}

int KanaJumpIndex(const std::vector<TTownRec>& towns, std::string_view letter)
{
    if (towns.empty()) return -1;
    static const std::string rows = Cp932Constant("アカサタナハマヤラワ");
    static const std::string halfRows = Cp932Constant("ｱｶｻﾀﾅﾊﾏﾔﾗﾜ");

    std::string target;
    std::size_t prefix = 2;
    // The first reading decides: half-width kana (single bytes) or full-width.
    if (!IsCp932LeadByte(static_cast<unsigned char>(towns[0].Kana.text[0]))) {
        const std::size_t pos = letter.empty() ? std::string::npos : rows.find(letter);
        if (pos == std::string::npos) return -1;
        const int row = RoundUp(static_cast<double>(pos + 1) / 2);
        target = halfRows.substr(static_cast<std::size_t>(row - 1), 1);
        prefix = 1;
    } else {
        target = letter;
    }
    for (std::size_t i = 1; i < towns.size(); ++i) {
        const std::string_view head = cut(towns[i].Kana.view(), prefix);
        if (std::lexicographical_compare(head.begin(), head.end(), target.begin(), target.end(),
                [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); }))
            continue;
        return static_cast<int>(i);
    }
    return -1;
}
