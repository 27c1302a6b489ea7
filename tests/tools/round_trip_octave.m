function round_trip_octave(tool, probe, dir)
%ROUND_TRIP_OCTAVE  Inputs of every kind saved in this host with locmex_save_call reach a
%   module through locmex_call, and what it hands back loads here with every bit:
%   the reader takes what this host's save writes, the writer writes what its load takes.
%   TOOL is locmex_call, PROBE the call_probe module (mode 0 echoes its inputs, mode 1
%   describes them), DIR a scratch folder.
nan1 = typecast(uint64(9221120237041090561), 'double');       % 0x7ff8000000000001
snan = typecast(uint32([2139095041 4290847557]), 'single');   % 0x7f800001 0xffc12345
values = {[nan1, -0, 1, -Inf], [snan, single(-0)], int8([-128 127]), uint8(255), int16(-32768), ...
          uint16([1 2; 3 4]), int32(-2147483648), uint32(4294967295), intmin('int64'), intmax('uint64'), ...
          logical([1 0 1]), 'a row of chars', ['abcde'; 'fghij'], '', complex(single(1), single(-2)), ...
          complex([1 2], [-0 3]), zeros(0, 3, 'single'), zeros(2, 0, 3, 'uint8'), reshape(1:24, 2, 3, 4), ...
          sparse([1 0; 0 2; 3 0]), sparse([0 1i; 2 0]), sparse(3, 2)};
call = fullfile(dir, 'echo_call.mat');
out = fullfile(dir, 'echo_out.mat');
locmex_save_call(call, numel(values), 'call_probe', 0, values{:});
run_tool(tool, probe, call, out);
R = load(out);
for k = 1:numel(values)
  exact(R.(sprintf('out%d', k)), values{k}, sprintf('input %d', k));
end

% Cells and structs arrive with their class and dimensions only.
locmex_save_call(call, 1, 'call_probe', 1, {1, 'x'; [], {}}, struct('a', {1, 2, 3}), {});
run_tool(tool, probe, call, out);
R = load(out);
assert(isequal(R.out1, [1 0 0 4 2 2 2 0; 2 0 0 3 2 1 3 0; 1 0 0 0 2 0 0 0]), ...
       sprintf('described as\n%s', mat2str(R.out1)));
fprintf('round_trip_octave: ok (%d kinds of input)\n', numel(values));
end

function run_tool(tool, probe, call, out)
[status, text] = system(sprintf('"%s" "%s" "%s" "%s"', tool, probe, call, out));
assert(status == 0, sprintf('locmex_call exited with %d:\n%s', status, text));
end

function exact(got, want, label)
% Class, size, sparsity, complexity and every bit.
assert(strcmp(class(got), class(want)), sprintf('%s: class %s, expected %s', label, class(got), class(want)));
assert(isequal(size(got), size(want)), sprintf('%s: size %s, expected %s', label, mat2str(size(got)), mat2str(size(want))));
assert(issparse(got) == issparse(want) && isreal(got) == isreal(want), sprintf('%s: kind differs', label));
if issparse(want)
  [i, j, v] = find(want);
  [gi, gj, gv] = find(got);
  assert(isequal(gi, i) && isequal(gj, j) && isequal(gv, v), sprintf('%s: values differ', label));
  return;
end
if ischar(want) || islogical(want)
  assert(isequal(double(got), double(want)), sprintf('%s: values differ', label));
  return;
end
assert(isequal(typecast(real(got(:)), 'uint8'), typecast(real(want(:)), 'uint8')), sprintf('%s: bits differ', label));
if ~isreal(want)
  assert(isequal(typecast(imag(got(:)), 'uint8'), typecast(imag(want(:)), 'uint8')), ...
         sprintf('%s: imaginary bits differ', label));
end
end
