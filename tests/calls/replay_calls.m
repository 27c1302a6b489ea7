function replay_calls(calls_dir, out_dir)
%REPLAY_CALLS  Replay every saved call of CALLS_DIR with the functions on the path and
%   save each result in OUT_DIR as locmex_call does: out1, out2, ... or
%   error_identifier and error_message (the message as this host gives it).
files = dir(fullfile(calls_dir, '*.mat'));
assert(~isempty(files), sprintf('replay_calls: no calls in %s', calls_dir));
empty_folder(out_dir);
for k = 1:numel(files)
  call = load(fullfile(calls_dir, files(k).name));
  args = {};
  while isfield(call, sprintf('in%d', numel(args) + 1))
    args{end + 1} = call.(sprintf('in%d', numel(args) + 1)); %#ok<AGROW>
  end
  save_result(fullfile(out_dir, files(k).name), run_call(call.fname, call.nargout, args));
end
fprintf('replay_calls: %d calls replayed into %s\n', numel(files), out_dir);
end

function R = run_call(fname, nout, args)
R = struct();
try
  if nout == 0
    % A statement call: whatever the function makes becomes ans.
    feval(fname, args{:});
    if exist('ans', 'var')
      R.out1 = ans; %#ok<NOANS>
    end
  else
    out = cell(1, nout);
    [out{:}] = feval(fname, args{:});
    for s = 1:nout
      R.(sprintf('out%d', s)) = out{s};
    end
  end
catch err
  R = struct('error_identifier', err.identifier, 'error_message', err.message);
end
end

function save_result(file, R)
save(file, '-v6', '-struct', 'R');
end
