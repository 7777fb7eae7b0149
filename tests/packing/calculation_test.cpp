#include "packing/calculation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "packing/child_search.h"
#include "packing/removal.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/packing_run.h"

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Sphere i of `a` equals sphere i of `b` in every stored field, for i < count.
void ExpectSameSpheres(const SphereList& a, const SphereList& b, int32_t count) {
  ASSERT_LE(count, a.sphereCount);
  ASSERT_LE(count, b.sphereCount);
  if (count == 0) return;
  EXPECT_EQ(0, std::memcmp(a.centres, b.centres, sizeof(float) * 3 * count));
  EXPECT_EQ(0, std::memcmp(a.lineageCodes, b.lineageCodes, count));
  for (int32_t i = 0; i < count; ++i) {
    ASSERT_EQ(a.viewSpheres[i].radius, b.viewSpheres[i].radius) << i;
    ASSERT_EQ(GetGeneration(a, i), GetGeneration(b, i)) << i;
    ASSERT_EQ(a.viewSpheres[i].colourIndex, b.viewSpheres[i].colourIndex) << i;
  }
}

// The five records of generation 1: the candidates smaller than a start sphere.
std::vector<SphereRecord> FirstGenerationRecords() {
  const double startRadius = SphereFromRecord(kStartTable[4]).radius;
  std::vector<SphereRecord> records;
  for (int row = 0; row <= 4; ++row) {
    for (int e = 0; e < kInversionCount; ++e) {
      SphereRecord child = Invert(kStartTable[row], e);
      const SphereGeometry g = SphereFromRecord(child);
      if (g.radius > 0 && g.radius < startRadius) {
        child.root = row;
        records.push_back(child);
      }
    }
  }
  return records;
}

// A generation by the plain rule, all parents at once: the reference for the step, which takes
// its parents in batches. `inversions` receives each child's inversion.
std::vector<SphereRecord> ChildrenOf(const std::vector<SphereRecord>& parents,
                                     const CalculationRun& run, std::vector<int>* inversions) {
  std::vector<SphereRecord> children;
  SphereGeometry geometry;
  for (const SphereRecord& parent : parents) {
    const double shrinkLimit = kShrinkFactor * Curvature(parent);
    for (int e = 0; e < kInversionCount; ++e) {
      SphereRecord child = Invert(parent, e);
      if (!AcceptChild(child, shrinkLimit, e, run.inversionSpheres, run.limits, geometry)) continue;
      child.root = parent.root;
      children.push_back(child);
      if (inversions) inversions->push_back(e);
    }
  }
  return children;
}

// A run state whose newest list (slot B) holds the records of generation `generation`, made
// by the plain rule.
std::vector<SphereRecord> PrepareParents(CalculationRun& state, Allocator& allocator,
                                         int32_t generation) {
  state.inversionSpheres = ComputeInversionSpheres();
  std::vector<SphereRecord> records = FirstGenerationRecords();
  for (int32_t g = 2; g <= generation; ++g) records = ChildrenOf(records, state, nullptr);
  state.lists[1] = static_cast<SphereRecord*>(
      allocator.Allocate(records.size() * sizeof(SphereRecord), MemoryUse::kGenerationList));
  std::copy(records.begin(), records.end(), state.lists[1]);
  state.recordCount = static_cast<int32_t>(records.size());
  state.listPhase = 1;
  return records;
}

// Spheres first .. of `spheres` are the first `count` children made by the plain rule.
void ExpectChildren(const SphereList& spheres, int32_t first,
                    const std::vector<SphereRecord>& children, const std::vector<int>& inversions,
                    int32_t generation, std::size_t count) {
  ASSERT_LE(count, children.size());
  ASSERT_EQ(first + static_cast<int64_t>(count), spheres.sphereCount);
  for (std::size_t j = 0; j < count; ++j) {
    const int32_t i = first + static_cast<int32_t>(j);
    const SphereGeometry g = SphereFromRecord(children[j]);
    ASSERT_EQ(static_cast<float>(g.x), spheres.centres[3 * i]) << j;
    ASSERT_EQ(static_cast<float>(g.z), spheres.centres[3 * i + 2]) << j;
    ASSERT_EQ(static_cast<float>(g.radius), spheres.viewSpheres[i].radius) << j;
    ASSERT_EQ(LineageCode(children[j].root, inversions[j]), spheres.lineageCodes[i]) << j;
    ASSERT_EQ(generation, GetGeneration(spheres, i)) << j;
  }
}

}  // namespace

TEST(Calculation, SphereCounts) {
  struct Case {
    int32_t iterations, exponent, spheres;
  } cases[] = {{0, 0, 4},      {1, 0, 9},      {2, 0, 29},     {3, 0, 89},     {4, 0, 299},
               {5, 0, 989},    {6, 0, 3329},   {7, 0, 11159},  {-1, 2, 9},     {-1, 3, 45},
               {-1, 4, 215},   {-1, 5, 1235},  {-1, 6, 6725},  {8, 0, 37529},  {-1, 7, 36971}};
  for (const Case& c : cases) {
    PackingRun run;
    EXPECT_EQ(c.spheres, run.Run(c.iterations, c.exponent)) << c.iterations << " " << c.exponent;
    EXPECT_EQ(c.spheres, run.spheres.sphereCount);
    EXPECT_EQ(c.spheres, run.spheres.sphereCapacity) << "trimmed";
    ASSERT_FALSE(run.observer.statusTexts.empty());
    EXPECT_EQ(0u, run.observer.statusTexts.back().find(std::to_string(c.spheres) + " spheres, "));
    EXPECT_TRUE(EndsWith(run.observer.statusTexts.back(), " sec."));
  }
}

TEST(Calculation, StatusTextsOfARun) {
  PackingRun run;
  run.RunGenerations(3);
  const std::vector<std::string> expected = {"iteration 0:   now 4.", "iteration 1: 6.",
                                             "iteration 2: +20, now 29.",
                                             "iteration 3: +60, now 89."};
  ASSERT_EQ(expected.size() + 1, run.observer.statusTexts.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], run.observer.statusTexts[i]);
  EXPECT_EQ(1, run.observer.runsStarted);
  EXPECT_EQ(1, run.observer.runsFinished);
  EXPECT_EQ(4, run.observer.redraws);  // start spheres and each generation
}

TEST(Calculation, CurvatureModeEndsWhenAGenerationHasNoChild) {
  PackingRun run;
  run.RunCurvature(2);
  // Generation 2 yields nothing below curvature 4: its "+0" text is never shown.
  const std::vector<std::string> texts = run.observer.statusTexts;
  ASSERT_EQ(3u, texts.size());
  EXPECT_EQ("iteration 1: 6.", texts[1]);
  EXPECT_EQ(0u, texts[2].find("9 spheres, "));
}

TEST(Calculation, SecondRunReplacesTheFirst) {
  FailingAllocator allocator;
  PackingRun run(allocator);
  run.RunGenerations(5);
  run.RunGenerations(2);
  EXPECT_EQ(29, run.spheres.sphereCount);
  EXPECT_EQ(4, allocator.liveBlocks) << "three sphere arrays and the generations, no lists";
}

// Each redraw during a run sees the list under a version of its own, and the same Calc run
// again (the same count, maybe the same memory) ends under yet another.
TEST(Calculation, EveryRedrawAndEveryRunSeeANewVersion) {
  struct VersionObserver final : CalculationObserver {
    const SphereList* spheres = nullptr;
    std::vector<uint64_t> versions;
    void RunStarted() override {}
    void ShowStatus(const std::string&) override {}
    void RequestRedraw() override { versions.push_back(spheres->version); }
    void RunFinished() override {}
  };
  SphereList spheres;
  ColourTable colours;
  BuildColourTable(colours);
  VersionObserver observer;
  observer.spheres = &spheres;
  for (int run = 0; run < 2; ++run) {
    RunCalculation(CalculationContext{spheres, colours, 0, 2, observer}, 6, 0, 0);
  }
  std::vector<uint64_t> distinct = observer.versions;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_GE(observer.versions.size(), 8u);
  EXPECT_EQ(observer.versions.size(), distinct.size());
}

TEST(Calculation, OrderIsByGenerationThenParentThenInversion) {
  PackingRun run;
  run.RunGenerations(6);
  const SphereList& s = run.spheres;
  for (int32_t i = 1; i < s.sphereCount; ++i) {
    ASSERT_LE(GetGeneration(s, i - 1), GetGeneration(s, i)) << i;
  }
  // Generation 1 in the order of the start table rows, then inversions: the central sphere
  // (I5 of the outer sphere), then the images of start spheres 1 .. 4 under I1 .. I4.
  const int8_t firstGeneration[5] = {21, 2, 8, 14, 20};
  EXPECT_EQ(0, std::memcmp(firstGeneration, s.lineageCodes + 4, 5));
}

TEST(Calculation, ThreadsGiveTheSameList) {
  PackingRun single, twin, many;
  single.RunGenerations(10, 1);
  twin.RunGenerations(10, 2);
  many.RunGenerations(10, 5);
  ASSERT_EQ(423899, single.spheres.sphereCount);
  ASSERT_EQ(single.spheres.sphereCount, twin.spheres.sphereCount);
  ASSERT_EQ(single.spheres.sphereCount, many.spheres.sphereCount);
  ExpectSameSpheres(single.spheres, twin.spheres, single.spheres.sphereCount);
  ExpectSameSpheres(single.spheres, many.spheres, single.spheres.sphereCount);
}

// Runs out of memory after a number of allocation requests: every abort must keep a prefix of
// the full run's list and report it.
TEST(Calculation, LowMemoryAbortKeepsTheSpheresMadeSoFar) {
  PackingRun full;
  full.RunGenerations(9, 2);
  int aborts = 0;
  for (int64_t allowed = 0; allowed < 80; allowed += 1) {
    if (allowed == 3) continue;  // the three sphere arrays, then the first list: fatal by design
    FailingAllocator allocator;
    allocator.successesLeft = allowed;
    PackingRun run(allocator);
    const int32_t result = run.RunGenerations(9, 2);
    if (allocator.failures == 0) break;
    if (result != -1) {
      // Only the final trim failed, which costs nothing but the spare tail.
      ExpectSameSpheres(full.spheres, run.spheres, full.spheres.sphereCount);
      continue;
    }
    ++aborts;
    EXPECT_EQ(-1, result) << allowed;
    const std::vector<std::string>& texts = run.observer.statusTexts;
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ("low memory, aborted.", texts[texts.size() - 2]) << allowed;
    EXPECT_TRUE(EndsWith(texts.back(), ", aborted: low mem!")) << texts.back();
    EXPECT_EQ(0u, texts.back().find(std::to_string(run.spheres.sphereCount) + " spheres, "));
    ExpectSameSpheres(full.spheres, run.spheres, run.spheres.sphereCount);
    allocator.successesLeft = INT64_MAX;
    ReleaseSphereList(run.spheres);
    EXPECT_EQ(0, allocator.liveBlocks) << "generation lists released";
  }
  EXPECT_GT(aborts, 10);
}

TEST(Calculation, LowMemoryWhenTheListCannotGrow) {
  // Enough for 73728 slots but not for the next grow, in the middle of generation 9.
  FailingAllocator allocator;
  allocator.largestBlock = sizeof(ViewSphere) * 73728;
  allocator.refuseLists = false;
  PackingRun run(allocator);
  EXPECT_EQ(-1, run.RunGenerations(9));
  EXPECT_EQ(73728, run.spheres.sphereCount);
  PackingRun full;
  full.RunGenerations(9);
  ExpectSameSpheres(full.spheres, run.spheres, 73728);
}

TEST(Calculation, GenerationStepWithoutRoomForChildren) {
  PackingRun run;
  run.RunGenerations(1);
  CalculationRun state;
  state.inversionSpheres = ComputeInversionSpheres();
  FailingAllocator allocator;
  run.spheres.allocator = &allocator;
  // Five parents from a fresh generation-1 list in slot B.
  const std::vector<SphereRecord> parents = FirstGenerationRecords();
  ASSERT_EQ(5u, parents.size());
  state.lists[1] = static_cast<SphereRecord*>(
      allocator.Allocate(5 * sizeof(SphereRecord), MemoryUse::kGenerationList));
  std::copy(parents.begin(), parents.end(), state.lists[1]);
  state.recordCount = 5;
  allocator.successesLeft = 0;
  RecordingObserver observer;
  EXPECT_EQ(0, GenerationStep(state, run.spheres, observer, 2));
  EXPECT_TRUE(state.lowMemoryAbort);
  EXPECT_EQ(std::vector<std::string>{"low memory, aborted."}, observer.statusTexts);
  EXPECT_EQ(9, run.spheres.sphereCount);
  EXPECT_EQ(nullptr, state.lists[0]);
  EXPECT_EQ(nullptr, state.lists[1]);
  EXPECT_EQ(0, allocator.liveBlocks);
  run.spheres.allocator = &SystemAllocator();
}

TEST(Calculation, GenerationsAbove255AreStoredWhole) {
  PackingRun run;
  run.RunGenerations(2);
  CalculationRun state;
  state.inversionSpheres = ComputeInversionSpheres();
  // Regrow generation 2 from generation 1's records, numbered 300.
  const std::vector<SphereRecord> parents = FirstGenerationRecords();
  state.lists[1] = static_cast<SphereRecord*>(
      SystemAllocator().Allocate(5 * sizeof(SphereRecord), MemoryUse::kGenerationList));
  std::copy(parents.begin(), parents.end(), state.lists[1]);
  state.recordCount = 5;
  RecordingObserver observer;
  ASSERT_EQ(20, GenerationStep(state, run.spheres, observer, 300));
  EXPECT_EQ(49, run.spheres.sphereCount);
  EXPECT_EQ(300, GetGeneration(run.spheres, 48));
  EXPECT_EQ(0, std::memcmp(run.spheres.centres + 3 * 9, run.spheres.centres + 3 * 29, sizeof(float) * 60));
  ReleaseGenerationLists(state, run.spheres);
}

// Generation 12 has 925530 parents, more than one batch: the spheres and the records kept for
// the next generation are those of the plain rule, whatever the batches and threads, with the
// parents tested one by one or four at once, with and without a curvature limit (one
// that rejects half the children).
TEST(Calculation, AStepOverManyBatchesFollowsThePlainRule) {
  struct Case {
    int32_t threads;
    bool fourAtOnce, limited;
  };
  for (const Case c : {Case{1, false, false}, Case{3, true, false}, Case{1, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, four at once " << c.fourAtOnce
                                    << ", limited " << c.limited);
    if (c.fourAtOnce && !CanSearchFourAtOnce()) continue;
    PackingRun run;
    run.RunGenerations(1);
    CalculationRun state;
    state.threadCount = c.threads;
    state.fourAtOnce = c.fourAtOnce;
    const std::vector<SphereRecord> parents = PrepareParents(state, SystemAllocator(), 11);
    ASSERT_GT(parents.size(), 524288u) << "more than one batch";
    if (c.limited) {
      std::vector<double> curvatures;
      for (const SphereRecord& child : ChildrenOf(parents, state, nullptr)) {
        curvatures.push_back(Curvature(child));
      }
      std::nth_element(curvatures.begin(), curvatures.begin() + curvatures.size() / 2,
                       curvatures.end());
      state.limits = {true, curvatures[curvatures.size() / 2]};
    }
    std::vector<int> inversions;
    const std::vector<SphereRecord> children = ChildrenOf(parents, state, &inversions);
    RecordingObserver observer;
    ASSERT_EQ(static_cast<int32_t>(children.size()),
              GenerationStep(state, run.spheres, observer, 12));
    ExpectChildren(run.spheres, 9, children, inversions, 12, children.size());
    // The records of the newest list (slot A) are the next step's parents.
    ASSERT_EQ(2, state.listPhase);
    ASSERT_EQ(nullptr, state.lists[1]) << "the parents are released";
    EXPECT_EQ(0, std::memcmp(children.data(), state.lists[0],
                             children.size() * sizeof(SphereRecord)));
    ReleaseGenerationLists(state, run.spheres);
  }
}

namespace {

// A step from generation 11's records, with spheres and lists from an allocator the test can
// make refuse, and generation 12 by the plain rule.
struct StepTwelve {
  FailingAllocator allocator;
  PackingRun run{allocator};
  CalculationRun state;
  std::vector<int> inversions;
  std::vector<SphereRecord> children;
  StepTwelve() {
    run.RunGenerations(1);
    children = ChildrenOf(PrepareParents(state, allocator, 11), state, &inversions);
  }
};

}  // namespace

// The last generation of a run keeps no records for a next one: it succeeds where the room for
// them is not to be had.
TEST(Calculation, TheLastGenerationNeedsNoRoomForItsRecords) {
  StepTwelve step;
  const std::vector<SphereRecord>& children = step.children;
  step.allocator.largestList = children.size() * sizeof(SphereRecord) / 2;
  step.state.lastGeneration = 12;
  RecordingObserver observer;
  ASSERT_EQ(static_cast<int32_t>(children.size()),
            GenerationStep(step.state, step.run.spheres, observer, 12));
  EXPECT_FALSE(step.state.lowMemoryAbort);
  EXPECT_EQ(0, step.state.recordCount);
  ExpectChildren(step.run.spheres, 9, children, step.inversions, 12, children.size());
  ReleaseGenerationLists(step.state, step.run.spheres);
}

// Memory runs short in the middle of a generation with many batches: that generation becomes
// the last, its records are given up, and its spheres keep coming as long as they fit.
TEST(Calculation, ShortOfMemoryInTheMiddleOfAGenerationItsSpheresKeepComing) {
  struct Case {
    const char* what;
    std::size_t largestList, largestBlock;
  } cases[] = {
      {"no room for more records: every sphere is stored", 1500000 * sizeof(SphereRecord),
       SIZE_MAX},
      {"no room for more spheres in the second batch: the sphere list fills up", SIZE_MAX,
       2000000 * sizeof(ViewSphere)},
  };
  for (const Case& c : cases) {
    StepTwelve step;
    FailingAllocator& allocator = step.allocator;
    PackingRun& run = step.run;
    CalculationRun& state = step.state;
    const std::vector<SphereRecord>& children = step.children;
    const std::vector<int>& inversions = step.inversions;
    ASSERT_GT(children.size(), 2200000u);
    allocator.largestList = c.largestList;
    allocator.largestBlock = c.largestBlock;
    RecordingObserver observer;
    EXPECT_EQ(0, GenerationStep(state, run.spheres, observer, 12)) << c.what;
    EXPECT_TRUE(state.lowMemoryAbort) << c.what;
    EXPECT_GT(allocator.failures, 0) << c.what;
    EXPECT_EQ(std::vector<std::string>{"low memory, aborted."}, observer.statusTexts) << c.what;
    const std::size_t stored = run.spheres.sphereCount - 9;
    if (c.largestBlock == SIZE_MAX) {
      EXPECT_EQ(children.size(), stored) << c.what;
    } else {
      EXPECT_LE(run.spheres.sphereCapacity, 2000000) << c.what;
      EXPECT_GT(run.spheres.sphereCapacity, 2000000 - 2 * kSmallestGrowth) << c.what;
      EXPECT_EQ(run.spheres.sphereCapacity, run.spheres.sphereCount) << c.what << ": all used";
    }
    ExpectChildren(run.spheres, 9, children, inversions, 12, stored);
    EXPECT_EQ(nullptr, state.lists[0]) << c.what;
    EXPECT_EQ(nullptr, state.lists[1]) << c.what;
    EXPECT_EQ(4, allocator.liveBlocks) << c.what << ": three sphere arrays and the generations";
  }
}

// Parents that all have four children fill the room the search is given, four per parent, to
// the last record: the search must stay inside it, and where the room runs out before the
// parents do, it goes on one parent at a time, with the plain rule's children. Under a curvature
// limit, here one above every child, the search takes its candidates first: a group of parents
// then needs room for all of them.
TEST(Calculation, ParentsWithFourChildrenEachFillTheirRoomExactly) {
  CalculationRun state;
  std::vector<SphereRecord> parents;
  for (const SphereRecord& parent : PrepareParents(state, SystemAllocator(), 9)) {
    if (ChildrenOf({parent}, state, nullptr).size() == 4) parents.push_back(parent);
  }
  SystemAllocator().Release(state.lists[1]);
  parents.resize(std::min<std::size_t>(parents.size(), 100));
  ASSERT_EQ(100u, parents.size()) << "too few such parents";  // a multiple of four
  std::vector<int> inversions;
  std::vector<SphereRecord> expected = ChildrenOf(parents, state, &inversions);
  for (std::size_t j = 0; j < expected.size(); ++j) expected[j].root |= inversions[j] << 8;
  ASSERT_EQ(4 * parents.size(), expected.size());

  double largest = 0;
  for (const SphereRecord& child : expected) largest = std::max(largest, Curvature(child));

  for (const auto [fourAtOnce, limited] : {std::pair{false, false}, std::pair{true, false},
                                           std::pair{false, true}, std::pair{true, true}}) {
    if (fourAtOnce && !CanSearchFourAtOnce()) continue;
    SCOPED_TRACE(testing::Message() << "four at once " << fourAtOnce << ", limited " << limited);
    state.fourAtOnce = fourAtOnce;
    state.limits = {limited, 2 * largest};
    const SphereRecord sentinel{7, 7, 7, 7, 7, 7};
    std::vector<SphereRecord> out(expected.size() + 1, sentinel);
    ASSERT_EQ(static_cast<int32_t>(expected.size()),
              FindChildren(state, parents.data(), 0, static_cast<int32_t>(parents.size()), 8,
                           out.data()));
    EXPECT_EQ(0, std::memcmp(expected.data(), out.data(), sizeof(SphereRecord) * expected.size()));
    EXPECT_EQ(0, std::memcmp(&sentinel, &out.back(), sizeof sentinel)) << "written past the room";
  }
}

namespace {

// Stands in for the window, whose redraws dispatch what the user does while a run spins the
// picture: at redraw number `atRedraw` (1 is the start spheres', 2 generation 1's) it meddles.
class MeddlingObserver final : public CalculationObserver {
 public:
  MeddlingObserver(int atRedraw, std::function<void()> meddle)
      : atRedraw_(atRedraw), meddle_(std::move(meddle)) {}
  void RequestRedraw() override {
    if (++redraws_ == atRedraw_) meddle_();
  }

 private:
  int atRedraw_;
  int redraws_ = 0;
  std::function<void()> meddle_;
};

// A run that colours with a scheme and a hue the program may change while it goes on.
struct ColouredRun {
  SphereList spheres;
  ColourTable colours;
  int32_t hue;

  ColouredRun(ColourScheme scheme, int32_t startHue) : hue(startHue) {
    BuildColourTable(colours);
    colours.colourScheme = scheme;
  }
  void RunGenerations(int32_t n, CalculationObserver& observer) {
    RunCalculation(CalculationContext{spheres, colours, hue, 1, observer}, n, 0, 0);
  }
};

}  // namespace

// The Color Options dialog recolours everything with its new hue and the Color menu applies its
// scheme to everything; the generations made afterwards must follow both.
TEST(Calculation, HueAndSchemeChangedDuringARunHold) {
  struct Case {
    ColourScheme startScheme;
    int32_t startHue, atRedraw;
    ColourScheme endScheme;
    int32_t endHue;
  } cases[] = {
      {kSchemeIteration, 0, 3, kSchemeIteration, 120}, {kSchemeR, 30, 2, kSchemeR, 300},
      {kSchemeRadius, 10, 6, kSchemeRadius, 250},      {kSchemeGroup, 0, 3, kSchemeRadius, 0},
      {kSchemeIteration, 0, 1, kSchemeZ, 200},         {kSchemeZ, 90, 4, kSchemeIndex, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "scheme " << c.startScheme << " -> " << c.endScheme << ", hue " << c.startHue
                 << " -> " << c.endHue << " at redraw " << c.atRedraw);
    ColouredRun meddled(c.startScheme, c.startHue);
    MeddlingObserver observer(c.atRedraw, [&] {
      if (meddled.hue != c.endHue) {
        meddled.hue = c.endHue;
        RecolourSpheres(meddled.colours, meddled.spheres, meddled.hue);
      }
      if (meddled.colours.colourScheme != c.endScheme) {
        ApplyColourScheme(meddled.colours, meddled.spheres, c.endScheme, meddled.hue);
      }
    });
    meddled.RunGenerations(5, observer);

    ColouredRun plain(c.endScheme, c.endHue);
    CalculationObserver quiet;
    plain.RunGenerations(5, quiet);
    ASSERT_EQ(989, meddled.spheres.sphereCount);
    ExpectSameSpheres(plain.spheres, meddled.spheres, 989);
    // The table entries the spheres use; a ramp no sphere uses keeps whatever built it last.
    int wrongColours = 0;
    for (int32_t i = 0; i < 989; ++i) {
      const uint16_t entry = meddled.spheres.viewSpheres[i].colourIndex;
      wrongColours += std::memcmp(plain.colours.bytes[entry], meddled.colours.bytes[entry], 3) != 0;
      wrongColours += std::memcmp(plain.colours.floats[entry], meddled.colours.floats[entry],
                                  sizeof(float) * 3) != 0;
    }
    EXPECT_EQ(0, wrongColours);
  }
}

// Every scheme leaves a run's spheres with the colours it gives them when it colours the whole
// packing afresh, whether the generation steps coloured them as they stored them or not.
TEST(Calculation, EverySchemeColoursTheRunAsItColoursThePacking) {
  for (int scheme = 0; scheme < kColourSchemeCount; ++scheme) {
    SCOPED_TRACE(testing::Message() << "scheme " << scheme);
    ColouredRun run(static_cast<ColourScheme>(scheme), 40);
    CalculationObserver quiet;
    RunCalculation(CalculationContext{run.spheres, run.colours, run.hue, 3, quiet}, 9, 0, 0);
    ASSERT_EQ(126089, run.spheres.sphereCount);
    std::vector<uint16_t> coloured(run.spheres.sphereCount);
    for (int32_t i = 0; i < run.spheres.sphereCount; ++i) {
      coloured[i] = run.spheres.viewSpheres[i].colourIndex;
    }
    for (int32_t i = 0; i < run.spheres.sphereCount; ++i)
      run.spheres.viewSpheres[i].colourIndex = 0;
    RecolourSpheres(run.colours, run.spheres, run.hue);
    int32_t differing = 0;
    for (int32_t i = 0; i < run.spheres.sphereCount; ++i) {
      differing += coloured[i] != run.spheres.viewSpheres[i].colourIndex;
    }
    EXPECT_EQ(0, differing);
  }
}

// Should spheres leave the list during a run, the spheres made later take the places of the
// removed ones, and must still be coloured.
TEST(Calculation, SpheresMadeAfterTheListShrankAreColoured) {
  struct Removal {
    void (*remove)(SphereList&);
    int atRedraw;
  } removals[] = {{RemoveGroupA, 3}, {RemoveLargerSpheres, 2}, {RemoveInitSpheres, 1}};
  for (const Removal& r : removals) {
    for (ColourScheme scheme :
         {kSchemeGroup, kSchemeInversion, kSchemeIteration, kSchemeRadius, kSchemeZ}) {
      SCOPED_TRACE(::testing::Message() << "redraw " << r.atRedraw << ", scheme " << scheme);
      ColouredRun run(scheme, 40);
      MeddlingObserver observer(r.atRedraw, [&] { r.remove(run.spheres); });
      run.RunGenerations(4, observer);
      std::vector<uint16_t> coloured;
      for (int32_t i = 0; i < run.spheres.sphereCount; ++i) {
        coloured.push_back(run.spheres.viewSpheres[i].colourIndex);
      }
      RecolourSpheres(run.colours, run.spheres, run.hue);
      EXPECT_GT(run.spheres.sphereCount, 0);
      int wrong = 0;
      for (int32_t i = 0; i < run.spheres.sphereCount; ++i) {
        wrong += run.spheres.viewSpheres[i].colourIndex != coloured[static_cast<size_t>(i)];
      }
      EXPECT_EQ(0, wrong);
    }
  }
}
