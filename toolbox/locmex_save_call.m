function locmex_save_call(file, nout, fname, varargin)
%LOCMEX_SAVE_CALL  Save the inputs of a call, to replay it outside MATLAB.
%   LOCMEX_SAVE_CALL(FILE, NARGOUT, FNAME, ARG1, ARG2, ...) saves the call
%   [out1, ..., outNARGOUT] = FNAME(ARG1, ARG2, ...) in the MAT-file FILE
%   without calling it: the inputs as in1, in2, ..., and NARGOUT and FNAME as
%   the variables nargout and fname. The file is written with save -v6 (a
%   MAT-file of level 5 without compression), in MATLAB and in Octave alike.
%
%   Inputs
%     FILE     char: the file to write, e.g. 'bad_call.mat'.
%     NARGOUT  whole number, 0 or more: how many outputs the call asks for.
%     FNAME    char: the function called, e.g. 'pix_bin'.
%     ARG1...  the inputs, exactly as they were passed: numeric, logical and
%              char arrays of any class, size and complexity, sparse arrays,
%              and cell or struct arrays (their class reaches the module).
%
%   Replay the call outside MATLAB with the locmex_call program of a build:
%     locmex_call build/mexa64/pix_bin.mexa64 bad_call.mat result.mat
%   which writes out1, out2, ... or, when the call raised an error, the char
%   variables error_identifier and error_message into result.mat.
%
%   Refused with an error (identifier locmex:saveCall): inputs that no module
%   can receive (function handles, objects), and in Octave the two kinds of
%   array that its save -v6 writes wrongly: sparse logical arrays, and char
%   arrays of three or four characters that are not one row.
%
%   Example
%     X = single(rand(1000, 1) * 64);  Y = single(rand(1000, 1) * 48);
%     locmex_save_call('pix_bin_call.mat', 2, 'pix_bin', 64, 48, X, Y, 1);
%
%   Reference page: doc locmex_save_call (html/locmex_save_call.html in the
%   toolbox folder).
%   See also PIX_BIN, TRAIL_FUSE, LOCMEX_BUILD.
if nargin < 3
  error('locmex:saveCall', 'locmex_save_call: give FILE, NARGOUT, FNAME and the inputs.');
end
file = as_text(file, 'FILE');
fname = as_text(fname, 'FNAME');
if ~isnumeric(nout) || ~isscalar(nout) || ~isreal(nout) || nout < 0 || nout ~= fix(nout)
  error('locmex:saveCall', 'locmex_save_call: NARGOUT must be a whole number, 0 or more.');
end
in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
S = struct();
for k = 1:numel(varargin)
  x = varargin{k};
  if ~(isnumeric(x) || islogical(x) || ischar(x) || iscell(x) || isstruct(x)) || isobject(x)
    error('locmex:saveCall', 'locmex_save_call: input %d is a %s, which no module can receive.', k, class(x));
  end
  if in_octave && issparse(x) && islogical(x)
    error('locmex:saveCall', ['locmex_save_call: input %d is a sparse logical array, which Octave''s ' ...
                              'save -v6 writes wrongly.'], k);
  end
  if in_octave && ischar(x) && (numel(x) == 3 || numel(x) == 4) && size(x, 1) ~= 1
    error('locmex:saveCall', ['locmex_save_call: input %d is a char array of %d characters that is not ' ...
                              'one row, which Octave''s save -v6 writes wrongly.'], k, numel(x));
  end
  S.(sprintf('in%d', k)) = x;
end
S.nargout = double(nout);
S.fname = fname;
save(file, '-v6', '-struct', 'S');
end

function t = as_text(x, what)
if isa(x, 'string') && isscalar(x)
  x = char(x);
end
if ~ischar(x) || isempty(x) || size(x, 1) ~= 1
  error('locmex:saveCall', 'locmex_save_call: %s must be a non-empty char row.', what);
end
t = x;
end
