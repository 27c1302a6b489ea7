// trail_fuse(LOS, Coord_in, Coord_SE_in, FrameNum, P_Ave_in, P_Ave_SE_in, P_Add_in,
//            MaxDistance, MaxFrameGap, MaxConID): connects the localisations of one
// emitter across nearby frames and merges each connected set into one row.
#include <cstdio>

#include "linking.h"
#include "mex_host.h"
#include "output_pages.h"
#include "value_checks.h"

namespace {

enum {
  IN_LOS,
  IN_Coord_in,
  IN_Coord_SE_in,
  IN_FrameNum,
  IN_P_Ave_in,
  IN_P_Ave_SE_in,
  IN_P_Add_in,
  IN_MaxDistance,
  IN_MaxFrameGap,
  IN_MaxConID,
  IN_COUNT
};
enum {
  OUT_Coord_out,
  OUT_Coord_SE_out,
  OUT_NumConnected_out,
  OUT_FrameNum_out,
  OUT_P_Ave_out,
  OUT_P_Ave_SE_out,
  OUT_P_Add_out,
  OUT_ConID_all,
  OUT_ConID_out,
  OUT_COUNT
};

const char kUsage[] =
    "Inputs are: LOS,Coord_in,Coord_SE_in,FrameNum,P_Ave_in,P_Ave_SE_in,P_Add_in,MaxDistance,"
    "MaxFrameGap,MaxConID\n";
const char kTooLarge[] = "Inputs may have at most 2147483647 rows, columns and values each.\n";

// The sizes of the arrays, as the host's dimension entries; P_Ave_in is present when it
// has rows and columns, and is not looked at otherwise.
struct Shapes {
  const mwSize *coord, *coord_se, *frame, *ave, *ave_se, *add;
  bool has_ave;
};

Shapes read_shapes(const mxArray* prhs[]) {
  Shapes s;
  s.coord = mxGetDimensions(prhs[IN_Coord_in]);
  s.coord_se = mxGetDimensions(prhs[IN_Coord_SE_in]);
  s.frame = mxGetDimensions(prhs[IN_FrameNum]);
  s.has_ave = mxGetM(prhs[IN_P_Ave_in]) != 0 && mxGetN(prhs[IN_P_Ave_in]) != 0;
  s.ave = s.has_ave ? mxGetDimensions(prhs[IN_P_Ave_in]) : nullptr;
  s.ave_se = s.has_ave ? mxGetDimensions(prhs[IN_P_Ave_SE_in]) : nullptr;
  s.add = mxGetDimensions(prhs[IN_P_Add_in]);
  return s;
}

void check_sizes(const Shapes& s) {
  using locmex::fail;
  if (s.coord[0] != s.coord_se[0]) fail(nullptr, "Size of X must match size of X_Variance.\n");
  if (s.coord[1] != s.coord_se[1]) fail(nullptr, "Size of X must match size of X_Variance.\n");
  if (s.frame[0] != s.coord[0]) fail(nullptr, "Size of FrameNum must match size of X.\n");
  if (s.frame[1] != 1) fail(nullptr, "FrameNum must be N x 1.\n");
  if (s.has_ave && s.ave[0] != s.coord[0]) fail(nullptr, "Size of P_Ave must match size of X.\n");
  if (s.has_ave && s.ave_se[0] != s.ave[0]) fail(nullptr, "Size of P_Ave must match size of P_Ave_Variance.\n");
  if (s.has_ave && s.ave_se[1] != s.ave[1]) fail(nullptr, "Size of P_Ave must match size of P_Ave_Variance.\n");
  if (s.add[0] != s.coord[0]) fail(nullptr, "Size of P_Add must match size of X.\n");
}

void check_classes(const mxArray* prhs[], bool has_ave) {
  using locmex::fail;
  if (mxGetClassID(prhs[IN_Coord_in]) != mxSINGLE_CLASS) fail(nullptr, "X must be comprised of single floats\n");
  if (mxGetClassID(prhs[IN_Coord_SE_in]) != mxSINGLE_CLASS)
    fail(nullptr, "X_Variance must be comprised of single floats\n");
  if (mxGetClassID(prhs[IN_FrameNum]) != mxUINT32_CLASS) fail(nullptr, "FrameNum must be comprised of uint32\n");
  if (has_ave && mxGetClassID(prhs[IN_P_Ave_in]) != mxSINGLE_CLASS)
    fail(nullptr, "Parameter (weigthed ave) must be comprised of single floats\n");
  if (has_ave && mxGetClassID(prhs[IN_P_Ave_SE_in]) != mxSINGLE_CLASS)
    fail(nullptr, "Parameter_Variance (weigthed ave) must be comprised of single floats\n");
  if (mxGetClassID(prhs[IN_P_Add_in]) != mxSINGLE_CLASS)
    fail(nullptr, "Parameter (Added) must be comprised of single floats\n");
}

// N, D, A and B, once they are known to index with int32.
struct Counts {
  uint64_t N, D, A, B;
};

// Rows, columns and element counts of the working arrays all index with int32: the
// sizes first, so that their products cannot overflow.
Counts check_counts(const Shapes& s) {
  const Counts c{static_cast<uint64_t>(s.coord[0]), static_cast<uint64_t>(s.coord[1]),
                 s.has_ave ? static_cast<uint64_t>(s.ave[1]) : 0, static_cast<uint64_t>(s.add[1])};
  const uint64_t counts[] = {c.N, c.D, c.A, c.B, c.N * c.D, c.N * c.A, c.N * c.B};
  for (const uint64_t count : counts) locmex::require_count32(count, nullptr, kTooLarge);
  return c;
}

// An array whose first count values are read as plain dense real data.
void require_readable(const mxArray* a, uint64_t count, const char* dense_text, const char* short_text) {
  locmex::require_dense(a, nullptr, dense_text);
  locmex::require_real(a, nullptr, dense_text);
  locmex::require_values(a, count, nullptr, short_text);
}

void check_forms(const mxArray* prhs[], const Counts& c, bool has_ave) {
  require_readable(prhs[IN_Coord_in], c.N * c.D, "Coord_in must be a dense real array.\n",
                   "Coord_in holds fewer values than its rows times its columns.\n");
  require_readable(prhs[IN_Coord_SE_in], c.N * c.D, "Coord_SE_in must be a dense real array.\n",
                   "Coord_SE_in holds fewer values than its rows times its columns.\n");
  require_readable(prhs[IN_FrameNum], c.N, "FrameNum must be a dense real array.\n",
                   "FrameNum holds fewer values than its rows.\n");
  if (has_ave) {
    require_readable(prhs[IN_P_Ave_in], c.N * c.A, "P_Ave_in must be a dense real array.\n",
                     "P_Ave_in holds fewer values than its rows times its columns.\n");
    require_readable(prhs[IN_P_Ave_SE_in], c.N * c.A, "P_Ave_SE_in must be a dense real array.\n",
                     "P_Ave_SE_in holds fewer values than its rows times its columns.\n");
  }
  require_readable(prhs[IN_P_Add_in], c.N * c.B, "P_Add_in must be a dense real array.\n",
                   "P_Add_in holds fewer values than its rows times its columns.\n");
}

struct Scalars {
  float LOS, MaxDistance;
  int32_t MaxFrameGap, MaxConID;
};

Scalars read_scalars(const mxArray* prhs[]) {
  using locmex::read_int32_saturated;
  using locmex::read_single;
  Scalars s;
  s.LOS = read_single(prhs[IN_LOS], "LOS", nullptr, "LOS must be a non-empty numeric array.\n");
  s.MaxDistance =
      read_single(prhs[IN_MaxDistance], "MaxDistance", nullptr, "MaxDistance must be a non-empty numeric array.\n");
  // Saturated, so that Inf (no limit) reaches every later frame and the IDs start at the top.
  s.MaxFrameGap = read_int32_saturated(prhs[IN_MaxFrameGap], "MaxFrameGap", nullptr,
                                       "MaxFrameGap must be a non-empty numeric array.\n");
  s.MaxConID =
      read_int32_saturated(prhs[IN_MaxConID], "MaxConID", nullptr, "MaxConID must be a non-empty numeric array.\n");
  return s;
}

// The working state over the inputs, read in place: the pass keeps the positions of the
// rows it works on in scratch, and the parameters are combined as the outputs are filled.
locmex::WorkingState wire_inputs(const mxArray* prhs[], const Counts& c, bool has_ave) {
  locmex::WorkingState w;
  w.N = static_cast<int32_t>(c.N);
  w.D = static_cast<int32_t>(c.D);
  w.A = static_cast<int32_t>(c.A);
  w.B = static_cast<int32_t>(c.B);
  w.x = static_cast<const float*>(mxGetData(prhs[IN_Coord_in]));
  w.se = static_cast<const float*>(mxGetData(prhs[IN_Coord_SE_in]));
  if (has_ave) {
    w.ave = static_cast<const float*>(mxGetData(prhs[IN_P_Ave_in]));
    w.avese = static_cast<const float*>(mxGetData(prhs[IN_P_Ave_SE_in]));
  }
  w.add = static_cast<const float*>(mxGetData(prhs[IN_P_Add_in]));
  w.frame = static_cast<const uint32_t*>(mxGetData(prhs[IN_FrameNum]));
  return w;
}

// Frames must not decrease: the pass's windows end at the first row past them.
void require_frames_in_order(const uint32_t* frame, int32_t N) {
  const int32_t k = locmex::first_frame_out_of_order(frame, N);
  if (k < 0) return;
  const bool signed_note = frame[k] > 2147483647u || frame[k - 1] > 2147483647u;
  char text[320];
  std::snprintf(text, sizeof text,
                "FrameNum must not decrease: row %d has frame %u after frame %u in row %d%s. Sort the rows by "
                "frame, e.g. [~, k] = sort(FrameNum), and index every input with k.\n",
                static_cast<int>(k) + 1, static_cast<unsigned>(frame[k]), static_cast<unsigned>(frame[k - 1]),
                static_cast<int>(k), signed_note ? " (frames from 2147483648 on count as negative)" : "");
  locmex::fail(nullptr, text);
}

// Standard errors of averaged parameters that would make weighted means NaN.
void require_usable_ave_errors(const locmex::WorkingState& w) {
  using locmex::AveErrorFault;
  int32_t row = 0, column = 0;
  const AveErrorFault f = locmex::first_unusable_ave_error(w.avese, w.x, w.N, w.D, w.A, row, column);
  if (f == AveErrorFault::none) return;
  const char* what = f == AveErrorFault::zero             ? "0"
                     : f == AveErrorFault::not_a_number   ? "NaN"
                     : f == AveErrorFault::infinite       ? "Inf"
                     : f == AveErrorFault::minus_infinite ? "-Inf"
                                                          : "so small that 1 / P_Ave_SE_in^2 overflows";
  char text[320];
  std::snprintf(text, sizeof text,
                "P_Ave_SE_in(%d, %d) is %s on a row whose coordinates are finite, which would make the weighted "
                "means of its column NaN: pass ones to take plain means.\n",
                static_cast<int>(row) + 1, static_cast<int>(column) + 1, what);
  locmex::fail(nullptr, text);
}

// The ID store: ConID_all itself when it is wanted, host scratch (returned, to be freed)
// otherwise.
uint32_t* take_id_store(mxArray* plhs[], int nout, locmex::WorkingState& w) {
  if (nout > OUT_ConID_all) {
    const mwSize dims[2] = {static_cast<mwSize>(w.N), 1};
    plhs[OUT_ConID_all] = mxCreateNumericArray(2, dims, mxUINT32_CLASS, mxREAL);
    w.ID = static_cast<uint32_t*>(mxGetData(plhs[OUT_ConID_all]));
    locmex::prefer_huge_pages(w.ID, 4 * static_cast<size_t>(w.N));
    return nullptr;
  }
  w.ID = locmex::host_scratch<uint32_t>(static_cast<size_t>(w.N));
  return w.ID;
}

// Creates the requested outputs but ConID_all for M rows and says where collect_sets
// writes them, their pages mapped up front: collect_sets fills several at once. Without
// P_Ave_in its two outputs stay the 1 x 1 zero placeholders.
locmex::SetRows create_outputs(mxArray* plhs[], int nout, const locmex::WorkingState& w, int32_t M, bool has_ave) {
  const mwSize m = static_cast<mwSize>(M);
  const mwSize D = static_cast<mwSize>(w.D), A = static_cast<mwSize>(w.A), B = static_cast<mwSize>(w.B);
  const mwSize shapes[OUT_COUNT][2] = {{m, D},
                                       {m, D},
                                       {m, 1},
                                       {m, 1},
                                       {has_ave ? m : 1, has_ave ? A : 1},
                                       {has_ave ? m : 1, has_ave ? A : 1},
                                       {m, B},
                                       {static_cast<mwSize>(w.N), 1},
                                       {m, 1}};
  const mxClassID classes[OUT_COUNT] = {mxSINGLE_CLASS, mxSINGLE_CLASS, mxUINT32_CLASS, mxUINT32_CLASS, mxSINGLE_CLASS,
                                        mxSINGLE_CLASS, mxSINGLE_CLASS, mxUINT32_CLASS, mxUINT32_CLASS};
  void* data[OUT_COUNT] = {};
  for (int s = 0; s < nout; ++s) {
    if (s == OUT_ConID_all) {
      data[s] = mxGetData(plhs[s]);
      continue;
    }
    plhs[s] = mxCreateNumericArray(2, shapes[s], classes[s], mxREAL);
    data[s] = mxGetData(plhs[s]);
    const size_t bytes = 4 * static_cast<size_t>(shapes[s][0] * shapes[s][1]);
    locmex::prefer_huge_pages(data[s], bytes);
    locmex::prefault_pages(data[s], bytes);
  }
  locmex::SetRows out;
  out.Coord_out = static_cast<float*>(data[OUT_Coord_out]);
  out.Coord_SE_out = static_cast<float*>(data[OUT_Coord_SE_out]);
  out.NumConnected_out = static_cast<uint32_t*>(data[OUT_NumConnected_out]);
  out.FrameNum_out = static_cast<uint32_t*>(data[OUT_FrameNum_out]);
  out.P_Ave_out = has_ave ? static_cast<float*>(data[OUT_P_Ave_out]) : nullptr;
  out.P_Ave_SE_out = has_ave ? static_cast<float*>(data[OUT_P_Ave_SE_out]) : nullptr;
  out.P_Add_out = static_cast<float*>(data[OUT_P_Add_out]);
  out.ConID_out = static_cast<uint32_t*>(data[OUT_ConID_out]);
  return out;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using namespace locmex;

  // ---------------------------------------------------------------- Check the arguments
  // In the fixed order, the first failure raising the error, and all before anything is
  // allocated: the count, the sizes, the classes, the axis count; then what this toolbox
  // adds (outputs, counts, array forms, scalars, and last the inputs' values).
  if (nrhs != IN_COUNT) fail(nullptr, kUsage);
  const Shapes shapes = read_shapes(prhs);
  check_sizes(shapes);
  check_classes(prhs, shapes.has_ave);
  // Compared after narrowing to 32 bits: a count that narrows to 3 or less passes here
  // and is refused below as too large.
  if (static_cast<int32_t>(shapes.coord[1]) > 3) fail(nullptr, "Maximum dimension is 3!\n");
  if (nlhs > OUT_COUNT) fail(nullptr, "trail_fuse has at most nine outputs.\n");
  const Counts counts = check_counts(shapes);
  check_forms(prhs, counts, shapes.has_ave);
  const Scalars scalars = read_scalars(prhs);
  WorkingState w = wire_inputs(prhs, counts, shapes.has_ave);
  require_frames_in_order(w.frame, w.N);
  if (shapes.has_ave) require_usable_ave_errors(w);

  // ------------------------------------------------------------------------- Do the job
  const int nout = nlhs > 1 ? nlhs : 1;
  uint32_t* id_scratch = take_id_store(plhs, nout, w);
  w.scratch = host_scratch<int32_t>(link_scratch_words(w.N, w.D));
  // The kept rows' positions fill the front of the scratch as the pass goes; the rest of
  // it is touched in small parts.
  prefer_huge_pages(w.scratch, 4 * kept_position_words(w.N, w.D));
  const int32_t M = w.N - link_frames(w, scalars.LOS, scalars.MaxDistance, scalars.MaxFrameGap);
  collect_sets(w, M, scalars.MaxConID, create_outputs(plhs, nout, w, M, shapes.has_ave));
  mxFree(id_scratch);
  mxFree(w.scratch);
}
