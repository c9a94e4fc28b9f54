/*
 * Answers every question from one view of a data folder, opened once by the constructor and held
 * for the object's life. The caller names the parts it needs. Cities and towns are then read as
 * runs, whose first record and count come from the parent record, while codes go through
 * CodeLookup and offices through an office set of their own. Tables that cost time to build are
 * made at first use and kept. The functions at the end open a set for a single answer and drop it
 * again.
 */
#include "set/OpenSet.h"

#include "files/DataSet.h"
#include "files/FullReadings.h"
#include "files/StoreFiles.h"
#include "set/CodeLookup.h"

namespace fs = std::filesystem;
using namespace storedetail;

namespace {

// Offices has no bit here, because the constructor opens the office set itself. Towns also brings
// in the Names member.
unsigned checkedMembers(unsigned parts)
{
    unsigned members = 0;
    if (parts & OpenSet::Prefectures) members |= CheckedSet::Prefectures;
    if (parts & OpenSet::Cities) members |= CheckedSet::Cities;
    if (parts & OpenSet::Towns) members |= CheckedSet::Towns | CheckedSet::Names;
    if (parts & OpenSet::Index) members |= CheckedSet::Index;
    if (parts & OpenSet::Readings) members |= CheckedSet::Readings;
    return members;
}

// Asks the open descriptor, not the path, so a file since replaced under the same name is still
// described as the one being read. Size and modification time tell apart contents rewritten under
// the same inode.
void addIdentity(const File& file, std::vector<std::uint64_t>& identity)
{
    struct stat st { };
    if (::fstat(file.fd, &st) != 0)
        throw StoreError("ファイル " + displayName(file.path) + " を調べられません: " + SystemErrorText(errno) + "。");
    identity.insert(identity.end(),
        { st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec),
            static_cast<std::uint64_t>(st.st_mtim.tv_nsec) });
}

} // namespace

// Only the loose search gets the readings; the other gets Whole with that one bit cleared.
unsigned SearchParts(bool loose)
{
    return loose ? static_cast<unsigned>(OpenSet::Whole) : OpenSet::Whole & ~OpenSet::Readings;
}

OpenSet::OpenSet(const fs::path& folder, unsigned parts)
    : dataFolder(folder)
    , set(std::make_unique<CheckedSet>(folder, checkedMembers(parts)))
{
    if (parts & Prefectures) set->prefectures().readRun(0, set->prefectures().records(), prefectureRecs);
    if (parts & Index) codes = std::make_unique<CodeLookup>(*set, true);
    if (parts & Offices) {
        // Opened now with the rest: an office list imported later is not
        // mixed into this answer.
        try {
            officeFiles = OpenOfficeSet(folder);
        } catch (const StoreError& e) {
            // Kept as text instead of thrown, so a damaged office set does not stop the national
            // lookups. officeSet() throws it once offices are asked for.
            officeError = e.what();
        }
    }
    if (set->hasPrefectures()) addIdentity(set->prefectures().raw(), identity);
    if (set->hasCities()) addIdentity(set->cities().raw(), identity);
    if (set->hasTowns()) addIdentity(set->towns().raw(), identity);
    if (set->hasIndex()) addIdentity(set->index().raw(), identity);
    if (set->readings()) addIdentity(*set->readings(), identity);
    identity.push_back(0); // between the national set and the office set
    if (officeFiles) OfficeFilesIdentity(*officeFiles, identity);
}

OpenSet::~OpenSet() = default;

std::vector<TCityRec> OpenSet::cities(const TPrefectureRec& prefecture) const
{
    // Record 0 of city.dat is the summary, so a run of cities starts at 1 or later: FirstCity 1
    // with CityCount 3 reads records 1 to 3.
    if (prefecture.FirstCity < 1) throw mixedSet("都道府県の市区町村の範囲が city.dat の要約レコードを含みます");
    std::vector<TCityRec> out;
    set->cities().readRun(prefecture.FirstCity, prefecture.CityCount, out);
    return out;
}

std::vector<TTownRec> OpenSet::towns(const TCityRec& city) const
{
    return townRun(city.FirstTown, city.TownCount);
}

std::vector<TTownRec> OpenSet::townRun(std::int32_t first, std::int32_t count) const
{
    std::vector<TTownRec> out;
    set->towns().readRun(first, count, out);
    return out;
}

void OpenSet::checkPrefectures(const std::vector<TPrefectureRec>& prefectures) const
{
    CheckPrefecturesOf(*set, prefectures);
}

bool OpenSet::findEntries(std::int32_t code, std::vector<TZipIndexRec>& entries) const
{
    // Throws because false would mean that the code has no entries, which cannot be known without
    // the index.
    if (!codes) throw StoreError("索引を開いていない組では郵便番号を引けません。");
    return codes->entries(code, entries);
}

void OpenSet::readAhead(const std::vector<std::int32_t>& wanted) const
{
    // Without an index this does nothing, since reading ahead only saves time and gives no answer
    // of its own.
    if (codes) codes->prefetch(wanted);
}

void OpenSet::readAhead(const std::vector<std::string>& codeTexts) const
{
    if (codeTexts.size() < kReadAheadFrom) return;
    std::vector<std::int32_t> wanted;
    wanted.reserve(codeTexts.size());
    // The first text that is not a number ends the list quietly, and the codes before it are still
    // read ahead: of "100", "x", "200" only 100 is.
    try {
        for (const std::string& text : codeTexts)
            wanted.push_back(StrToInt(text));
    } catch (const StoreError&) {
    }
    readAhead(wanted);
}

void OpenSet::addressesOf(std::int32_t code, TArrayOfString& addresses) const
{
    if (!codes) throw StoreError("索引を開いていない組では郵便番号を引けません。");
    codes->addressesOf(code, addresses);
}

const FullReadingTable& OpenSet::fullReadings() const
{
    // Without a readings file the table is an empty one, so callers need no case of their own for
    // it.
    if (!readingTable)
        readingTable = set->readings() ? std::make_unique<FullReadingTable>(*set->readings())
                                       : std::make_unique<FullReadingTable>();
    return *readingTable;
}

DataSetInfo OpenSet::info() const
{
    return DataSetInfoOf(*set);
}

const OfficeSet* OpenSet::officeSet() const
{
    // Null means that the folder has no office set or that Offices was not asked for; a set that
    // failed to open throws at each call instead.
    if (!officeError.empty()) throw StoreError(officeError);
    return officeFiles.get();
}

OfficeSetInfo OpenSet::officeInfo() const
{
    return OfficeInfoOf(officeSet());
}

std::vector<OfficeRecord> OpenSet::offices(std::int32_t code) const
{
    const OfficeSet* offices = officeSet();
    // Kept between calls because OfficeCodes counts its lookups before it reads the index through;
    // a new one for each code would never get that far.
    if (!officeCodes) officeCodes = std::make_unique<OfficeCodes>(offices);
    return officeCodes->find(code);
}

void OpenSet::scanOfficesLoose(const std::vector<TPrefectureRec>& prefectures, std::string_view text,
    const std::function<void(std::string_view hitLine)>& onHit) const
{
    ScanOfficesLooseIn(officeSet(), prefectures, text, onHit);
}

bool OpenSet::sameFilesAs(const OpenSet& other) const
{
    // The lists are compared in order, so two sets holding different national files are unequal
    // even when both come from one folder.
    return identity == other.identity;
}

// --- The readers that name their folder ---------------------------------------------

// One open set each, of what the list being filled relies on.
constexpr unsigned kFourFiles = OpenSet::Prefectures | OpenSet::Cities | OpenSet::Towns | OpenSet::Index;

std::vector<TPrefectureRec> ReadPrefecturesIn(const fs::path& folder)
{
    return OpenSet(folder, kFourFiles).prefectures();
}

std::vector<TCityRec> ReadCitiesIn(const fs::path& folder, const TPrefectureRec& prefecture)
{
    // The cities rely on prefecture.dat and city.dat alone; the towns are
    // checked against them when a city is chosen.
    return OpenSet(folder, OpenSet::Prefectures | OpenSet::Cities).cities(prefecture);
}

std::vector<TTownRec> ReadTownsIn(const fs::path& folder, const TCityRec& city)
{
    return OpenSet(folder, kFourFiles).towns(city);
}

DataSetInfo ReadDataSetInfo(const fs::path& folder)
{
    // Offices are not asked for, so the state of the office files has no effect on this answer.
    return OpenSet(folder, kFourFiles).info();
}
