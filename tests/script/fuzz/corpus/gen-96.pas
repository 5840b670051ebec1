type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: string;
  G1: TArr;
  G2: Variant = 2;
  G3: Variant = 'v';
  G4: string;
  G5: Integer;
  G6: Boolean;
  I8: Integer;
begin
  try
    try
      begin
        case G4 of
          'aa':
            Print(1.0E300);
          'cc':
            G4 := G4 + G0;
          'dd'..'ee':
            Dec(G5, Low(Integer));
          'ff', 'gg'..'hh':
            Inc(G5);
          'ii':
            Print(((-8.50) / ((-1.25) * (-0.25))));
        else
          Print(10);
        end;
        if True then
          Print((G2 xor G5));
        G3 := Chr((Length('') shr (G5 + G5)));
      end;
      G4 := G4 + IntToStr((G5 div Low(G1))) + 'ab';
    finally
      if (not (G6 or G6)) then
        begin
          G6 := (G4 >= #8364);
          try
            Print(G4[Length('')]);
          except
            on E7: Exception do
              Print(((E7.ClassName + ': ') + E7.Message));
          end;
        end
      else
        for I8 := 2 to 5 do
          Print((G5 / 2.5E-300));
      G6 := G6;
    end;
    G0 := G0 + 'ab' + ('' + IntToStr(Int64(3)));
    G0 := '5';
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
