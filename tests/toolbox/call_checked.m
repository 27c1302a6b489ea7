function varargout = call_checked(name, varargin)
%CALL_CHECKED  Call function NAME with the given inputs and NARGOUT outputs,
%   then assert that every input still holds what it held before the call.
saved = cell(size(varargin));
for k = 1:numel(varargin)
  saved{k} = private_copy(varargin{k});
end
[varargout{1:max(nargout, 1)}] = feval(name, varargin{:});
for k = 1:numel(varargin)
  same_bits(varargin{k}, saved{k}, sprintf('%s: input %d after the call', name, k));
end
end

function c = private_copy(x)
% Writing one element makes the copy own its data, so a module writing into
% its input cannot change the copy too.
c = x;
if ~isempty(c) && ~issparse(c)
  c(1) = x(1);
end
end
