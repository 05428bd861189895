#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "specbench/lines/column_density.hpp"
#include "specbench/lines/spectroscopic_parallax.hpp"
#include "specbench/lines/whole_text_number.hpp"

namespace telk::specbench {
namespace {

TEST(ColumnDensity, FactorFromTheConstantsAndTheCaIIKExample) {
  // m_e c^2 / (pi e^2) / 1e-8 from the constants themselves.
  const double me = 9.10938188e-28, c = 2.99792458e10, pi = 3.1415926536, e = 4.803242e-10;
  EXPECT_NEAR(kColumnDensityFactor, me * c * c / (pi * e * e) / 1e-8, 1e-15 * kColumnDensityFactor);
  // W = 0.1 A, CaII K 3933.66 A, f = 0.6267: 1.16482e12 cm^-2.
  EXPECT_NEAR(ColumnDensityFromEw(0.1, 3933.66, 0.6267), 1.16482e12, 0.00001e12);
  struct Case { const char* w; const char* l; const char* f; const char* shown; };
  const Case cases[] = {{"0.1", "3933.66", "0.6267", "1.1648E+012"},
                        {"0.1", "", "0.6267", "error"},
                        {"0.1", "3933.66", "", "error"},
                        {"0", "3933.66", "0.6267", "error"},
                        {"-0.1", "3933.66", "0.6267", "-1.1648E+012"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.w);
    EXPECT_EQ(ColumnDensityText(k.w, k.l, k.f), k.shown);
  }
}

TEST(SpectroscopicParallax, DistancesOfTheWindow) {
  SpectroscopicParallax p;
  p.CalculateDistance();
  EXPECT_EQ(p.answer, "d(pc) = 1000");
  p.V = "10";
  p.Mv = "0";
  p.EBV = "1";
  p.CalculateDistance();  // 10^(11.9 / 5) = 239.88
  EXPECT_EQ(p.answer, "d(pc) = 240");
  // Too far for a 32-bit whole number: the answer stays.
  p.V = "60";
  p.CalculateDistance();
  EXPECT_EQ(p.answer, "d(pc) = 240");
  p.V = "1e300";
  p.CalculateDistance();
  EXPECT_EQ(p.answer, "d(pc) = 240");
}

TEST(SpectroscopicParallax, TableClicks) {
  SpectroscopicParallax p;
  // Schmidt-Kaler Mv, B2 V.
  p.ClickCell(0, 10, 1);
  EXPECT_EQ(p.Mv, "-2.45");
  EXPECT_EQ(p.caption, "Spectral parallax: B2V");
  // V = 0, Mv = -2.45: 10^(7.45 / 5) = 30.9
  EXPECT_EQ(p.answer, "d(pc) = 31");
  // An empty cell empties the box, which counts as 0.
  p.ClickCell(0, 1, 2);
  EXPECT_EQ(p.Mv, "");
  EXPECT_EQ(p.answer, "d(pc) = 10");
  // Papaj (B-V)0 of B0 III: E(B-V) = 0.0 - (-0.23).
  p.BV = "0.5";
  p.ClickCell(3, 4, 2);
  EXPECT_EQ(p.BV0, "-0.23");
  EXPECT_EQ(p.EBV, ".73");
  // Table sizes: types x classes as published.
  const auto& t = ParallaxTables();
  EXPECT_EQ(t[0].cells->size(), 18u);
  EXPECT_EQ((*t[0].cells)[0].size(), 9u);
  EXPECT_EQ(t[1].cells->size(), 21u);
  EXPECT_EQ(t[2].cells->size(), 45u);
  EXPECT_EQ(t[3].cells->size(), 17u);
  EXPECT_EQ((*t[2].cells)[44][0], "M8");
}

TEST(SpectroscopicParallax, InterstellarCaII) {
  SpectroscopicParallax p;
  p.K = "100";
  p.H = "50";
  p.CaIIChanged();  // 77 + (2.78 + 2.6 / 1.068) x 50 = 337.72
  EXPECT_EQ(p.answer, "d(pc)=338");
  p.K = "60";  // ratio 1.2
  p.CaIIChanged();
  EXPECT_EQ(p.answer, "d(pc)=338");
  p.H = "0";
  p.CaIIChanged();
  EXPECT_EQ(p.answer, "d(pc)=338");
}

// The classic build: each text alone, by its own linear relation, with no ratio test; the Telk30 build's K and H
// changes both run the ratio relation.
TEST(SpectroscopicParallax, InterstellarCaIIByEdition) {
  struct Step { Edition edition; const char* k; const char* h; bool h_changed; const char* answer; };
  const Step steps[] = {
      {Edition::Classic, "100", "0", false, "d(pc)=373"},   // 95 + 2.78 x 100
      {Edition::Classic, "100", "50", true, "d(pc)=331"},   // 102 + 4.58 x 50 = 331
      {Edition::Classic, "60", "50", false, "d(pc)=262"},   // ratio 1.2: 95 + 166.8 = 261.8
      {Edition::Classic, "60", "-50", true, "d(pc)=331"},   // |H|
      {Edition::Classic, "-60", "0", false, "d(pc)=262"},   // |K|
      {Edition::Classic, "60", "0", true, "d(pc)=102"},     // H of 0 still answers
      {Edition::Classic, "0", "1.5", true, "d(pc)=109"},    // 102 + 6.87 = 108.87
      {Edition::Telk30, "100", "50", false, "d(pc)=338"},   // 77 + (2.78 + 2.6 / 1.068) x 50
      {Edition::Telk30, "60", "50", true, "d(pc)=338"},     // ratio 1.2: unchanged
      {Edition::Telk30, "500", "0", true, "d(pc)=338"},     // H of 0: unchanged
  };
  SpectroscopicParallax classic, telk30;
  classic.edition = Edition::Classic;
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.k) + " " + s.h);
    SpectroscopicParallax& p = s.edition == Edition::Classic ? classic : telk30;
    p.K = s.k;
    p.H = s.h;
    if (s.h_changed)
      p.HChanged();
    else
      p.KChanged();
    EXPECT_EQ(p.answer, s.answer);
  }
}

// The captions say which calibration or relation each part of the window uses, in the order of the option buttons,
// and the CaII frame names the relation of its edition.
TEST(SpectroscopicParallax, Captions) {
  const char* const options[] = {
      "1982 handbook calibration of absolute magnitudes (p. 17)",
      "2000 journal calibration of absolute magnitudes",
      "1982 handbook calibration of intrinsic colours (p. 15)",
      "1993 journal calibration of intrinsic colours",
  };
  const bool mv[] = {true, true, false, false};
  const auto& tables = ParallaxTables();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tables[i].caption, options[i]);
    EXPECT_EQ(tables[i].mv, mv[i]);
  }
  const struct {
    Edition edition;
    const char* caption;
  } frames[] = {
      {Edition::Telk30, " By interstellar CaII (distance from the K and H equivalent widths)"},
      {Edition::Classic, " By interstellar CaII (distance from the K or the H equivalent width alone, earlier relation)"},
  };
  for (const auto& f : frames) EXPECT_STREQ(CaIIFrameCaption(f.edition), f.caption);
}

// The classic build's column density: "error" only for lambda^2 x f = 0, so an EW of 0 (or none) shows a zero.
TEST(ColumnDensity, ClassicEdition) {
  struct Case { const char* w; const char* l; const char* f; const char* classic; const char* telk30; };
  const Case cases[] = {{"0.1", "3933.66", "0.6267", "1.1648E+012", "1.1648E+012"},
                        {"0", "3933.66", "0.6267", "0.0000E+000", "error"},
                        {"", "3933.66", "0.6267", "0.0000E+000", "error"},
                        {"0.1", "", "0.6267", "error", "error"},
                        {"0.1", "3933.66", "0", "error", "error"},
                        {"-0.1", "3933.66", "0.6267", "-1.1648E+012", "-1.1648E+012"},
                        {"0.05", "1215.67", "0.4164", "9.1778E+012", "9.1778E+012"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.w) + " " + k.l + " " + k.f);
    EXPECT_EQ(ColumnDensityText(k.w, k.l, k.f, Edition::Classic), k.classic);
    EXPECT_EQ(ColumnDensityText(k.w, k.l, k.f, Edition::Telk30), k.telk30);
  }
}

}  // namespace
}  // namespace telk::specbench

namespace telk::specbench {
namespace {

TEST(WholeTextNumber, OnlyATextThatIsOneNumber) {
  struct Case { const char* text; std::optional<double> value; };
  const Case cases[] = {{"12", 12.0},          {"  -1.5e3\t", -1500.0}, {".5", 0.5},          {"20240115", 20240115.0},
                        {"12x", std::nullopt}, {"1 2", std::nullopt},   {"", std::nullopt},  {"  ", std::nullopt},
                        {"abc", std::nullopt}, {"1.2.3", std::nullopt}, {"1e", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WholeTextNumber(c.text), c.value);
  }
}

}  // namespace
}  // namespace telk::specbench
