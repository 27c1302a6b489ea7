function test_locmex_save_call(dir)
%TEST_LOCMEX_SAVE_CALL  What locmex_save_call writes, and what it refuses (with the
%   identifier locmex:saveCall) instead of writing a file that cannot be replayed.
file = fullfile(dir, 'saved_call.mat');
locmex_save_call(file, 2, 'pix_bin', 64, 48, single([1; 2]), {1}, ['abcde'; 'fghij']);
S = load(file);
assert(isequal(sort(fieldnames(S)), sort({'in1'; 'in2'; 'in3'; 'in4'; 'in5'; 'nargout'; 'fname'})), ...
       'saved variables');
assert(isequal(S.nargout, 2) && strcmp(S.fname, 'pix_bin'), 'nargout and fname');
assert(isequal(S.in3, single([1; 2])) && iscell(S.in4) && isequal(S.in5, ['abcde'; 'fghij']), 'inputs');
locmex_save_call(file, uint8(0), 'rgb_split');
S = load(file);
assert(isequal(sort(fieldnames(S)), {'fname'; 'nargout'}) && isa(S.nargout, 'double'), 'a call without inputs');

refused = {
  {file, 1, 'f', @sin}, 'input 1 is a function_handle, which no module can receive'
  {file, 1, 'f', 1, sparse(true)}, 'input 2 is a sparse logical array'
  {file, 1, 'f', ['ab'; 'cd']}, 'input 1 is a char array of 4 characters that is not one row'
  {file, 1, 'f', ['abc']'}, 'input 1 is a char array of 3 characters'
  {file, -1, 'f'}, 'NARGOUT must be a whole number, 0 or more'
  {file, 1.5, 'f'}, 'NARGOUT must be a whole number'
  {file, [1 2], 'f'}, 'NARGOUT must be a whole number'
  {file, 1, ''}, 'FNAME must be a non-empty char row'
  {file, 1, {'f'}}, 'FNAME must be a non-empty char row'
  {['a'; 'b'], 1, 'f'}, 'FILE must be a non-empty char row'
  {file, 1}, 'give FILE, NARGOUT, FNAME and the inputs'
};
for k = 1:size(refused, 1)
  args = refused{k, 1};
  failed = false;
  try
    locmex_save_call(args{:});
  catch err
    failed = true;
    assert(strcmp(err.identifier, 'locmex:saveCall'), sprintf('case %d: identifier %s', k, err.identifier));
    assert(~isempty(strfind(err.message, refused{k, 2})), sprintf('case %d: message %s', k, err.message)); %#ok<STREMP>
  end
  assert(failed, sprintf('case %d: saved (%s)', k, refused{k, 2}));
end
fprintf('test_locmex_save_call: ok\n');
end
