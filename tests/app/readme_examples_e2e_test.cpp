// The README's examples run as written, their quoted numbers checked: the
// track log's worked example (the table's every number against the last row
// of the log) and calibrating from a recording (the survey's result, the
// orbit's refusal).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/test_support.h"
#include "tests/scratch_dir.h"

namespace {

using viewer_test::csvFields;
using viewer_test::runBinarySplit;

// A path that can't be opened gives an empty string, so the failure shows up in the caller's first
// search of the text.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty pieces are kept: n separators give n + 1 pieces, and empty text gives one empty piece. A
// table line "| a | b |" therefore splits into "", " a ", " b ", "", which puts the first column
// at index 1.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == sep) {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

// Strips backticks as well as blanks, since the table sets its names as code. Text made of nothing
// else gives "", which also keeps npos out of substr.
std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" `"), b = s.find_last_not_of(" `");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// "r0..r8" -> r0 .. r8; "cam_x, cam_y, cam_z" -> the three; "f" -> f.
std::vector<std::string> columnNames(const std::string& cell) {
  std::vector<std::string> names;
  const std::size_t dots = cell.find("..");
  if (dots != std::string::npos) {
    // The range runs over the last character alone, so both ends need a single digit: "r0..r8" has
    // the stem "r" and counts from '0' to '8', nine names.
    const std::string first = trim(cell.substr(0, dots)), last = trim(cell.substr(dots + 2));
    const std::string stem = first.substr(0, first.size() - 1);
    for (char c = first.back(); c <= last.back(); ++c) names.push_back(stem + c);
    return names;
  }
  for (const std::string& n : split(cell, ',')) names.push_back(trim(n));
  return names;
}

// Half a unit of the quoted number's last decimal place.
double tolerance(const std::string& quoted) {
  // "2.25" has two digits after the point and gives 0.005; "-80" has no point and gives 0.5.
  const std::size_t point = quoted.find('.');
  if (point == std::string::npos) return 0.5;
  return 0.5 * std::pow(10.0, -static_cast<double>(quoted.size() - point - 1));
}

// The last row of a track log as column -> text.
std::map<std::string, std::string> lastRow(const std::string& path) {
  std::istringstream lines(readFile(path));
  std::string header, line, last;
  std::getline(lines, header);
  while (std::getline(lines, line))
    if (!line.empty()) last = line;
  std::map<std::string, std::string> row;
  const std::vector<std::string> names = csvFields(header), values = csvFields(last);
  // A row shorter than the header leaves its missing columns out of the map, so a lookup fails
  // instead of reading a wrong value.
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) row[names[i]] = values[i];
  return row;
}

TEST(ReadmeExamples, TrackLogWorkedExampleGivesTheQuotedNumbers) {
  const std::string readme = readFile(std::string(ARV_SOURCE_DIR) + "/README.md");
  const std::size_t table = readme.find("| columns | true camera (`gt_...`) | tracked | tracked with `--focal 700` |");
  ASSERT_NE(table, std::string::npos) << "the worked example's table";
  // The search text includes the README's own line break after "--source", so re-wrapping that
  // paragraph fails this check even with the words unchanged.
  EXPECT_NE(readme.find("After `arviewer --headless --source\nsynthetic:motion=static,distance=80,tilt=30 --frames 100 "
                        "--track-log pose.csv`"),
            std::string::npos)
      << "the command this test runs";

  const test_support::ScratchDir scratch("arviewer-readme");
  const std::string command = "--headless --source synthetic:motion=static,distance=80,tilt=30 --frames 100 --track-log ";
  ASSERT_EQ(runBinarySplit(ARVIEWER_PATH, command + "'" + scratch.file("pose.csv") + "'").status, 0);
  ASSERT_EQ(runBinarySplit(ARVIEWER_PATH, command + "'" + scratch.file("focal.csv") + "' --focal 700").status, 0);
  const std::map<std::string, std::string> tracked = lastRow(scratch.file("pose.csv"));
  const std::map<std::string, std::string> focal = lastRow(scratch.file("focal.csv"));

  std::istringstream lines(readme.substr(table));
  std::string line;
  std::getline(lines, line);  // header
  std::getline(lines, line);  // |---|
  int checked = 0;
  // The table ends at the first line that doesn't begin with a bar.
  while (std::getline(lines, line) && !line.empty() && line[0] == '|') {
    const std::vector<std::string> cells = split(line, '|');
    // Index 0 is the empty piece before the leading bar, 1 holds the names and 2 to 4 the quoted
    // numbers, so at least five pieces are needed.
    ASSERT_GE(cells.size(), 5u) << line;
    const std::vector<std::string> names = columnNames(cells[1]);
    // The true camera and the tracked values both come from the run without --focal; only the
    // third column reads the second run.
    const std::map<std::string, std::string>* logs[3] = {&tracked, &tracked, &focal};
    for (int k = 0; k < 3; ++k) {
      const std::vector<std::string> quoted = split(cells[2 + k], ',');
      ASSERT_EQ(quoted.size(), names.size()) << line;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string column = (k == 0 ? "gt_" : "") + names[i];
        const auto it = logs[k]->find(column);
        ASSERT_NE(it, logs[k]->end()) << column;
        ASSERT_FALSE(it->second.empty()) << column << " is empty";
        const std::string q = trim(quoted[i]);
        // The extra 1e-12 lets a value exactly half a unit away pass despite binary rounding.
        EXPECT_NEAR(std::stod(it->second), std::stod(q), tolerance(q) + 1e-12)
            << column << (k == 2 ? " with --focal 700" : "") << ": the README says " << q;
        ++checked;
      }
    }
  }
  // 28 names in three columns make 84 comparisons. Without this count, a table cut short would
  // pass on the rows that remain.
  EXPECT_EQ(checked, 3 * (1 + 9 + 3 + 9 + 3 + 3)) << "every row of the table";
}

TEST(ReadmeExamples, CalibratingFromARecordingAsWritten) {
  const std::string readme = readFile(std::string(ARV_SOURCE_DIR) + "/README.md");
  // The closing newline is part of the search, so the README's command must end there, with no
  // further options.
  const char* kRecord = "arviewer --headless --source synthetic:motion=survey --frames 300 --record survey.mkv\n";
  const char* kCalibrate = "arviewer --headless --source video:survey.mkv --calibrate-camera mycam.yaml\n";
  ASSERT_NE(readme.find(kRecord), std::string::npos);
  ASSERT_NE(readme.find(kCalibrate), std::string::npos);

  const test_support::ScratchDir scratch("arviewer-readme");
  const std::string survey = "'" + scratch.file("survey.mkv") + "'", out = "'" + scratch.file("mycam.yaml") + "'";
  ASSERT_EQ(runBinarySplit(ARVIEWER_PATH, "--headless --source synthetic:motion=survey --frames 300 --record " + survey).status, 0);
  const viewer_test::SplitRun run =
      runBinarySplit(ARVIEWER_PATH, "--headless --source video:" + survey + " --calibrate-camera " + out);
  ASSERT_EQ(run.status, 0) << run.err;
  // "camera calibrated from 60 views (RMS reprojection error 0.019 px)"
  const std::string said = "arviewer: camera calibrated from 60 views (RMS reprojection error ";
  // The text stops right before the number; stod reads from there and ignores what follows it.
  const std::size_t at = run.err.find(said);
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_NEAR(std::stod(run.err.substr(at + said.size())), 0.019, 0.0015) << run.err;
  const std::string yaml = readFile(scratch.file("mycam.yaml"));
  const std::size_t data = yaml.find("data: [ ");
  ASSERT_NE(data, std::string::npos) << yaml;
  // The 8 is the length of "data: [ ". The first such list is read as a row-major 3 x 3 camera
  // matrix, fx at index 0 and fy at index 4. The split runs on through the rest of the file, hence
  // only a lower bound on the pieces.
  const std::vector<std::string> k = split(yaml.substr(data + 8), ',');
  ASSERT_GE(k.size(), 5u);
  EXPECT_NEAR(std::stod(k[0]), 700, 0.5) << "fx";
  EXPECT_NEAR(std::stod(k[4]), 700, 0.5) << "fy";

  // The workflow's orbit: refused, with percentages that agree.
  const std::string orbit = "'" + scratch.file("session.mkv") + "'";
  ASSERT_EQ(runBinarySplit(ARVIEWER_PATH, "--headless --source synthetic --frames 300 --record " + orbit).status, 0);
  const viewer_test::SplitRun refused = runBinarySplit(
      ARVIEWER_PATH, "--headless --source video:" + orbit + " --calibrate-camera '" + scratch.file("orbit.yaml") + "'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the views cover only 8% of the frame (30% is needed)"), std::string::npos) << refused.err;
  // The README wraps this message after "is", so its copy is searched with a newline where the
  // program prints a space.
  EXPECT_NE(readme.find("\"the views cover only 8% of the frame (30% is\nneeded)\""), std::string::npos);
}

}  // namespace
