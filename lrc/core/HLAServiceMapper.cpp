/*
 * Turns internal message types into service and callback numbers by direct indexing. Constructing
 * a mapper spreads two sparse pair lists over dense arrays, so each later lookup is a single
 * bounds check and one read. Names come from a separate table shared by all mappers and need no
 * instance.
 */
#include "lrc/core/HLAServiceMapper.h"

namespace zorv {

namespace {

// Types may share an id (84 and 85 both give 42), but a type listed twice in one table keeps only
// its last id.
struct Pair {
  unsigned type;
  unsigned id;
};

// Message type -> number of the service that sends it.
const Pair kServices[] = {
    {1, 18}, {2, 19}, {6, 1}, {10, 2}, {11, 20}, {13, 3}, {16, 4}, {18, 5}, {21, 6}, {23, 7}, {26, 8},
    {27, 9}, {28, 10}, {31, 11}, {32, 12}, {34, 13}, {41, 14}, {42, 15}, {45, 16}, {46, 17}, {48, 22},
    {49, 24}, {50, 27}, {51, 29}, {52, 25}, {53, 26}, {54, 30}, {55, 31}, {62, 33}, {63, 34}, {64, 47},
    {69, 35}, {74, 38}, {77, 39}, {84, 42}, {85, 42}, {87, 36}, {88, 36}, {89, 37}, {91, 44}, {94, 46},
    {96, 50}, {97, 51}, {102, 52}, {104, 53}, {105, 54}, {110, 55}, {111, 56}, {112, 57}, {113, 58},
    {115, 59}, {118, 62}, {120, 63}, {121, 64}, {122, 65}, {123, 66}, {125, 76}, {127, 78}, {134, 93},
    {136, 92}};

// Message type -> number of the callback that delivers it. 19 maps to the success form only:
// its handler chooses the failure form itself.
const Pair kCallbacks[] = {
    {4, 164}, {12, 165}, {19, 149}, {20, 151}, {22, 152}, {24, 153}, {29, 154}, {30, 155}, {33, 156},
    {35, 157}, {36, 158}, {37, 159}, {39, 160}, {43, 161}, {44, 162}, {47, 163}, {58, 167}, {59, 168},
    {60, 169}, {61, 170}, {65, 172}, {66, 175}, {67, 174}, {68, 173}, {72, 176}, {73, 176}, {75, 179},
    {76, 179}, {78, 183}, {79, 184}, {80, 180}, {81, 181}, {86, 182}, {87, 177}, {88, 177}, {89, 178},
    {90, 185}, {92, 186}, {93, 187}, {95, 188}, {98, 190}, {99, 191}, {103, 192}, {106, 193}, {107, 194},
    {114, 195}, {116, 196}, {119, 200}, {121, 201}, {124, 202}, {127, 203}, {136, 178}};

}  // namespace

// Zero-filling makes 0 mean "no entry". The writes are unchecked, so listed types must stay below
// kTypes; the largest now is 136.
HLAServiceMapper::HLAServiceMapper() : m_service{}, m_callback{} {
  for (const Pair& p : kServices) m_service[p.type] = p.id;
  for (const Pair& p : kCallbacks) m_callback[p.type] = p.id;
}

std::wstring HLAServiceMapper::getHLAserviceName(unsigned id) {
  // The lookups return 0 for an unmapped type, so it shows as a blank instead of reading table
  // entry 0.
  if (id == 0) return L" ";
  if (id >= kHLAServiceCount) return std::wstring();
  return HLAseviceName[id];
}

}  // namespace zorv
