type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: TRec;
  G1: Variant = (-1);
  G2: Variant = 'v';
  G3: Integer;
  G4: Boolean;
  G5: string;
  C6: Integer;
  C7: Integer;
begin
  try
    Print(0);
    G4 := (Int64(3) <= (-2147483649));
    if True then
      G5 := G5 + G5
    else
      begin
        begin
          C6 := 1;
          repeat
            Dec(C6);
            Print('12');
            begin
              C7 := 4;
              while (C7 > 0) and ((G3 shl C7) <= (Ord('a') shr Int64(3))) do
              begin
                Dec(C7);
                Print(29);
              end;
            end;
            G5 := G5 + (#8364 + '') + G5 + G5 + G5[37];
          until (C6 <= 0);
        end;
      end;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
