// trail_fuse(LOS, Coord_in, Coord_SE_in, FrameNum, P_Ave_in, P_Ave_SE_in, P_Add_in,
//            MaxDistance, MaxFrameGap, MaxConID): connects the localisations of one
// emitter across nearby frames and merges each connected set into one row.

#include <cstdio>

#include "linking.h"
#include "mex_host.h"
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

// An array whose first count values are read as plain dense real data.
void require_readable(const mxArray* a, uint64_t count, const char* dense_text, const char* short_text) {
  locmex::require_dense(a, nullptr, dense_text);
  locmex::require_real(a, nullptr, dense_text);
  locmex::require_values(a, count, nullptr, short_text);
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
void require_usable_ave_errors(const float* avese, const float* x, int32_t N, int32_t D, int32_t A) {
  using locmex::AveErrorFault;
  int32_t row = 0, column = 0;
  const AveErrorFault f = locmex::first_unusable_ave_error(avese, x, N, D, A, row, column);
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

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using namespace locmex;
  if (nrhs != IN_COUNT) fail(nullptr, kUsage);
  const mwSize* coord_dims = mxGetDimensions(prhs[IN_Coord_in]);
  const mwSize* coord_se_dims = mxGetDimensions(prhs[IN_Coord_SE_in]);
  const mwSize* frame_dims = mxGetDimensions(prhs[IN_FrameNum]);
  const bool ave = mxGetM(prhs[IN_P_Ave_in]) != 0 && mxGetN(prhs[IN_P_Ave_in]) != 0;
  const mwSize* ave_dims = ave ? mxGetDimensions(prhs[IN_P_Ave_in]) : nullptr;
  const mwSize* ave_se_dims = ave ? mxGetDimensions(prhs[IN_P_Ave_SE_in]) : nullptr;
  const mwSize* add_dims = mxGetDimensions(prhs[IN_P_Add_in]);

  if (coord_dims[0] != coord_se_dims[0]) fail(nullptr, "Size of X must match size of X_Variance.\n");
  if (coord_dims[1] != coord_se_dims[1]) fail(nullptr, "Size of X must match size of X_Variance.\n");
  if (frame_dims[0] != coord_dims[0]) fail(nullptr, "Size of FrameNum must match size of X.\n");
  if (frame_dims[1] != 1) fail(nullptr, "FrameNum must be N x 1.\n");
  if (ave && ave_dims[0] != coord_dims[0]) fail(nullptr, "Size of P_Ave must match size of X.\n");
  if (ave && ave_se_dims[0] != ave_dims[0]) fail(nullptr, "Size of P_Ave must match size of P_Ave_Variance.\n");
  if (ave && ave_se_dims[1] != ave_dims[1]) fail(nullptr, "Size of P_Ave must match size of P_Ave_Variance.\n");
  if (add_dims[0] != coord_dims[0]) fail(nullptr, "Size of P_Add must match size of X.\n");
  if (mxGetClassID(prhs[IN_Coord_in]) != mxSINGLE_CLASS) fail(nullptr, "X must be comprised of single floats\n");
  if (mxGetClassID(prhs[IN_Coord_SE_in]) != mxSINGLE_CLASS)
    fail(nullptr, "X_Variance must be comprised of single floats\n");
  if (mxGetClassID(prhs[IN_FrameNum]) != mxUINT32_CLASS) fail(nullptr, "FrameNum must be comprised of uint32\n");
  if (ave && mxGetClassID(prhs[IN_P_Ave_in]) != mxSINGLE_CLASS)
    fail(nullptr, "Parameter (weigthed ave) must be comprised of single floats\n");
  if (ave && mxGetClassID(prhs[IN_P_Ave_SE_in]) != mxSINGLE_CLASS)
    fail(nullptr, "Parameter_Variance (weigthed ave) must be comprised of single floats\n");
  if (mxGetClassID(prhs[IN_P_Add_in]) != mxSINGLE_CLASS)
    fail(nullptr, "Parameter (Added) must be comprised of single floats\n");
  // The axis count is compared after narrowing to 32 bits: a count that narrows to 3 or
  // less passes here and is refused below as too large.
  if (static_cast<int32_t>(coord_dims[1]) > 3) fail(nullptr, "Maximum dimension is 3!\n");

  // Refused after the size, class and axis-count checks, instead of overflowing or
  // reading what is not there.
  if (nlhs > OUT_COUNT) fail(nullptr, "trail_fuse has at most nine outputs.\n");
  const uint64_t n64 = static_cast<uint64_t>(coord_dims[0]), d64 = static_cast<uint64_t>(coord_dims[1]);
  const uint64_t a64 = ave ? static_cast<uint64_t>(ave_dims[1]) : 0, b64 = static_cast<uint64_t>(add_dims[1]);
  // Rows, columns and element counts of the working arrays all index with int32.
  // The sizes first, so that their products cannot overflow.
  const uint64_t counts[] = {n64, d64, a64, b64, n64 * d64, n64 * a64, n64 * b64};
  for (const uint64_t count : counts) require_count32(count, nullptr, kTooLarge);
  require_readable(prhs[IN_Coord_in], n64 * d64, "Coord_in must be a dense real array.\n",
                   "Coord_in holds fewer values than its rows times its columns.\n");
  require_readable(prhs[IN_Coord_SE_in], n64 * d64, "Coord_SE_in must be a dense real array.\n",
                   "Coord_SE_in holds fewer values than its rows times its columns.\n");
  require_readable(prhs[IN_FrameNum], n64, "FrameNum must be a dense real array.\n",
                   "FrameNum holds fewer values than its rows.\n");
  if (ave) {
    require_readable(prhs[IN_P_Ave_in], n64 * a64, "P_Ave_in must be a dense real array.\n",
                     "P_Ave_in holds fewer values than its rows times its columns.\n");
    require_readable(prhs[IN_P_Ave_SE_in], n64 * a64, "P_Ave_SE_in must be a dense real array.\n",
                     "P_Ave_SE_in holds fewer values than its rows times its columns.\n");
  }
  require_readable(prhs[IN_P_Add_in], n64 * b64, "P_Add_in must be a dense real array.\n",
                   "P_Add_in holds fewer values than its rows times its columns.\n");
  const float LOS = read_single(prhs[IN_LOS], "LOS", nullptr, "LOS must be a non-empty numeric array.\n");
  const float MaxDistance =
      read_single(prhs[IN_MaxDistance], "MaxDistance", nullptr, "MaxDistance must be a non-empty numeric array.\n");
  // Saturated, so that Inf (no limit) reaches every later frame and the IDs start at the top.
  const int32_t MaxFrameGap = read_int32_saturated(prhs[IN_MaxFrameGap], "MaxFrameGap", nullptr,
                                                   "MaxFrameGap must be a non-empty numeric array.\n");
  const int32_t MaxConID =
      read_int32_saturated(prhs[IN_MaxConID], "MaxConID", nullptr, "MaxConID must be a non-empty numeric array.\n");

  WorkingState w;
  w.N = static_cast<int32_t>(n64);
  w.D = static_cast<int32_t>(d64);
  w.A = static_cast<int32_t>(a64);
  w.B = static_cast<int32_t>(b64);
  const int32_t N = w.N;
  const int nout = nlhs > 1 ? nlhs : 1;
  // Every input is read in place: the pass keeps the positions of the rows it works on in
  // scratch, and the parameters are combined as the outputs are filled.
  w.x = static_cast<const float*>(mxGetData(prhs[IN_Coord_in]));
  w.se = static_cast<const float*>(mxGetData(prhs[IN_Coord_SE_in]));
  if (ave) {
    w.ave = static_cast<const float*>(mxGetData(prhs[IN_P_Ave_in]));
    w.avese = static_cast<const float*>(mxGetData(prhs[IN_P_Ave_SE_in]));
  }
  w.add = static_cast<const float*>(mxGetData(prhs[IN_P_Add_in]));
  w.frame = static_cast<const uint32_t*>(mxGetData(prhs[IN_FrameNum]));
  // The inputs' values, last of the checks and still before anything is allocated.
  require_frames_in_order(w.frame, N);
  if (ave) require_usable_ave_errors(w.avese, w.x, N, w.D, w.A);
  // The IDs live in ConID_all itself when it is wanted, in scratch otherwise.
  uint32_t* id_scratch = nullptr;
  if (nout > OUT_ConID_all) {
    const mwSize dims[2] = {static_cast<mwSize>(N), 1};
    plhs[OUT_ConID_all] = mxCreateNumericArray(2, dims, mxUINT32_CLASS, mxREAL);
    w.ID = static_cast<uint32_t*>(mxGetData(plhs[OUT_ConID_all]));
  } else {
    w.ID = id_scratch = host_scratch<uint32_t>(static_cast<size_t>(N));
  }
  w.scratch = host_scratch<int32_t>(link_scratch_words(N, w.D));

  const int32_t M = N - link_frames(w, LOS, MaxDistance, MaxFrameGap);

  const mwSize m = static_cast<mwSize>(M);
  const mwSize shapes[OUT_COUNT][2] = {{m, static_cast<mwSize>(w.D)},
                                       {m, static_cast<mwSize>(w.D)},
                                       {m, 1},
                                       {m, 1},
                                       {ave ? m : 1, ave ? static_cast<mwSize>(w.A) : 1},
                                       {ave ? m : 1, ave ? static_cast<mwSize>(w.A) : 1},
                                       {m, static_cast<mwSize>(w.B)},
                                       {static_cast<mwSize>(N), 1},
                                       {m, 1}};
  const mxClassID classes[OUT_COUNT] = {mxSINGLE_CLASS, mxSINGLE_CLASS, mxUINT32_CLASS, mxUINT32_CLASS, mxSINGLE_CLASS,
                                        mxSINGLE_CLASS, mxSINGLE_CLASS, mxUINT32_CLASS, mxUINT32_CLASS};
  void* data[OUT_COUNT] = {};
  for (int s = 0; s < nout; ++s) {
    if (s != OUT_ConID_all) plhs[s] = mxCreateNumericArray(2, shapes[s], classes[s], mxREAL);
    data[s] = mxGetData(plhs[s]);
  }
  SetRows out;
  out.Coord_out = static_cast<float*>(data[OUT_Coord_out]);
  out.Coord_SE_out = static_cast<float*>(data[OUT_Coord_SE_out]);
  out.NumConnected_out = static_cast<uint32_t*>(data[OUT_NumConnected_out]);
  out.FrameNum_out = static_cast<uint32_t*>(data[OUT_FrameNum_out]);
  // Without P_Ave_in these stay the 1 x 1 zero placeholders.
  out.P_Ave_out = ave ? static_cast<float*>(data[OUT_P_Ave_out]) : nullptr;
  out.P_Ave_SE_out = ave ? static_cast<float*>(data[OUT_P_Ave_SE_out]) : nullptr;
  out.P_Add_out = static_cast<float*>(data[OUT_P_Add_out]);
  out.ConID_out = static_cast<uint32_t*>(data[OUT_ConID_out]);
  collect_sets(w, M, MaxConID, out);

  mxFree(id_scratch);
  mxFree(w.scratch);
}
