function host_share_octave(rounds, varargin)
%HOST_SHARE_OCTAVE  The host's share of module calls in Octave. For each saved call file
%   (in1, in2, ..., nargout, fname and hint, as host_share.py writes them), ROUNDS + 1
%   times in turn: the call, then outputs_only with the same inputs, creating and
%   touching the outputs the call gave (with the huge-page hint when hint is 1). Prints
%   "<call> module <seconds>" and "<call> outputs <seconds>" for every round but the
%   first; the outputs of one call are released before the next is timed.
ids = struct('double', 6, 'single', 7, 'int8', 8, 'uint8', 9, 'int16', 10, 'uint16', 11, ...
             'int32', 12, 'uint32', 13, 'int64', 14, 'uint64', 15);
for f = 1:numel(varargin)
  c = load(varargin{f});
  in = {};
  while isfield(c, sprintf('in%d', numel(in) + 1))
    in{end + 1} = c.(sprintf('in%d', numel(in) + 1));
  end
  n = max(c.nargout, 1);
  out = cell(1, n);
  [out{:}] = feval(c.fname, in{:});
  width = 3 + max(cellfun(@ndims, out));
  layout = zeros(n, width);
  for k = 1:n
    dims = size(out{k});
    layout(k, 1:3 + numel(dims)) = [ids.(class(out{k})), c.hint, numel(dims), dims];
  end
  [~, name] = fileparts(varargin{f});
  for r = 0:rounds
    out = cell(1, n);
    t = tic();
    [out{:}] = feval(c.fname, in{:});
    module_s = toc(t);
    out = cell(1, n);
    t = tic();
    [out{:}] = outputs_only(layout, in{:});
    outputs_s = toc(t);
    out = cell(1, n);
    if r > 0
      fprintf('%s module %.6f\n%s outputs %.6f\n', name, module_s, name, outputs_s);
    end
  end
end
end
