function same_bits(actual, expected, label)
%SAME_BITS  Assert ACTUAL equals EXPECTED in class, size and every bit.
%   Floats are compared by bit pattern, so -0 differs from +0; a NaN matches
%   any NaN, since hosts differ in the sign of the NaN they make.
assert(strcmp(class(actual), class(expected)), ...
       sprintf('%s: class %s, expected %s', label, class(actual), class(expected)));
assert(isequal(size(actual), size(expected)), ...
       sprintf('%s: size %s, expected %s', label, mat2str(size(actual)), mat2str(size(expected))));
assert(isequal(raw_bytes(actual), raw_bytes(expected)), ...
       sprintf('%s: values differ\n got      %s\n expected %s', label, ...
               mat2str(double(actual(:)')), mat2str(double(expected(:)'))));
end

function b = raw_bytes(x)
if issparse(x) || ~isnumeric(x)
  b = x;
  return;
end
if isfloat(x)
  x(isnan(x)) = NaN;
end
if isreal(x)
  b = typecast(x(:), 'uint8');
else
  b = [typecast(real(x(:)), 'uint8'); typecast(imag(x(:)), 'uint8')];
end
end
